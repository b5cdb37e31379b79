#!/usr/bin/python3
"""What is left out, from the command line and the scan box; the selection
bar on a real folder at two sizes."""
import json
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import PageTest, write, main


def make_build_tree(root):
    """A project with what people leave out: objects and a package folder."""
    write(f"{root}/src/main.c", 40_000, "main")
    write(f"{root}/src/main.o", 300_000, "main-o")
    write(f"{root}/src/util.o", 200_000, "util-o")
    write(f"{root}/node_modules/left/pad.js", 500_000, "pad")
    write(f"{root}/docs/guide.txt", 60_000, "guide")


class ExcludeTest(PageTest):
    """Leaving things out, from the command line and from the scan box."""
    make = staticmethod(make_build_tree)
    args = ["--exclude", "*.o"]

    def test_the_box_shows_scans_and_lists_what_is_left_out(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        box = self.browser.find_element(By.ID, "exclude")
        self.assertEqual(box.get_attribute("value"), "*.o", "the command line's patterns")
        # The header is drawn again at each look at the state: read and
        # clicked in one go.
        excluded = "return document.getElementById('show-excluded')?.textContent"
        self.wait_for("the count", lambda: self.script(excluded) == "2 left out")
        # Never looked at, so never a size: listed as left out.
        self.script("""const row = [...document.querySelectorAll('#largest tbody tr')]
                         .find(r => r.cells[2].textContent === 'src/');
                       row.click();""")
        self.wait_for("the folder src", lambda: self.breadcrumb() == [self.root, "src"])
        # The path is drawn before the folder's list comes: wait for the list.
        listed = {"main.c": "41.0 KB", "main.o  (left out)": "–", "util.o  (left out)": "–"}
        self.wait_for("the list of src", lambda: {r[2]: r[0] for r in self.list_rows()} == listed)
        self.shot("exclude-listed")
        self.script("document.getElementById('show-excluded').click();")
        dialog = self.browser.find_element(By.ID, "denied-dialog")
        self.wait_for("the list", lambda: dialog.is_displayed())
        self.assertEqual(self.browser.find_element(By.ID, "denied-title").get_attribute("textContent"),
                         "Left out by an exclusion")
        self.assertIn("main.o", dialog.text)
        self.shot("exclude-dialog")
        dialog.find_element(By.CSS_SELECTOR, "form button").click()
        # Another set typed in the box: the next scan leaves those out.
        box.clear()
        box.send_keys("node_modules, *.o")
        box.send_keys(Keys.ENTER)
        self.wait_for("the new scan", lambda: self.api("api/state")["scan"]["exclude"] == ["node_modules", "*.o"]
                      and self.api("api/state")["scan"]["state"] == "done")
        self.wait_for("the count", lambda: self.script(excluded) == "3 left out")
        self.assertNotIn("pad.js", json.dumps(self.api("api/node?id=0&depth=4")))
        self.assertEqual(self.browser.find_element(By.ID, "exclude").get_attribute("value"), "node_modules, *.o")
        self.shot("exclude-box")


class LookAtARealFolderTest(PageTest):
    """The window on a real folder with items chosen: looked at, never acted on."""
    folder = "/usr/share/doc"

    def test_the_bar_at_two_sizes(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 2)
        try:
            for width, height in ((1440, 900), (500, 800)):
                self.browser.set_window_size(width, height)
                time.sleep(0.6)
                self.script("""for (const box of [...document.querySelectorAll('#largest input.pick')].slice(0, 3))
                                 if (!box.checked) box.click();""")
                self.wait_for("the bar", lambda: self.browser.find_element(By.ID, "selection-text").text
                              .startswith("3 items selected"))
                facts = self.script("return {w: innerWidth, scrollW: document.documentElement.scrollWidth};")
                self.assertLessEqual(facts["scrollW"], facts["w"], "nothing scrolls sideways")
                self.shot(f"real-chosen-{width}x{height}")
        finally:
            self.browser.set_window_size(1440, 900)


if __name__ == "__main__":
    main()
