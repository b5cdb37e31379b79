#!/usr/bin/python3
"""The window on a small tree: the treemap against the tree, the largest items
against the text tree, drilling in and back, the Duplicates tab, refusals,
and closing the page."""
import http.client
import os
import subprocess

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import OUT, PROGRAM, PageTest, files_by_content, make_fixture, size_text, main


class WindowTest(PageTest):
    make = staticmethod(make_fixture)

    def test_1_treemap_matches_the_tree(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        root = self.api("api/node?id=0&depth=1")["node"]
        self.assert_tiles_match(root)
        self.assertEqual(self.breadcrumb(), [self.root])
        timing = self.wait_for("the timing", lambda: self.browser.execute_script(
            "return window.hoardscanner.timing.firstTreemapMs !== undefined && window.hoardscanner.timing"))
        print(f"first treemap {timing['firstTreemapMs']:.0f} ms after the scan ended "
              f"(layout and drawing {timing['layoutMs']:.0f} ms)")
        self.browser.save_screenshot(f"{OUT}/space.png")

    def test_2_largest_items_read_as_the_text_tree(self):
        self.wait_for("the list", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#largest tbody tr"))
        # Size, share and name (the files held and the time changed follow),
        # read in one go: the list may be drawn again meanwhile.
        rows = [r[:3] for r in self.list_rows()]
        text = subprocess.run([PROGRAM, "scan", self.root, "-n", "0"], capture_output=True, text=True,
                              check=True).stdout
        lines = text.split("\n\n", 1)[1].splitlines()
        # The names in the text tree's order; the sizes as du gives them,
        # which counts a file with two names once, as the window does (the
        # text tree counts each name).
        total = self.api("api/node?id=0&depth=1")["node"]["size"]
        expected = []
        for line in lines:
            name = line[17:]
            size = int(subprocess.run(["du", "-s", "-B1", os.path.join(self.root, name.rstrip("/"))],
                                      capture_output=True, text=True, check=True).stdout.split()[0])
            expected.append([size_text(size), f"{round(100 * size / total)}%", name])
        self.assertEqual(rows, expected)

    def test_3_hover_drill_in_and_back(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        archive = self.browser.find_element(By.CSS_SELECTOR, '#treemap .tile[data-depth="1"][data-name="archive.tar"]')
        ActionChains(self.browser).move_to_element(archive).perform()
        tip = self.browser.find_element(By.ID, "tip")
        self.wait_for("the tooltip", lambda: tip.is_displayed() and tip.text.startswith("archive.tar"))
        self.assertRegex(tip.text, r"^archive\.tar\n\d+ KB · \d+% of the scan$")
        backup = self.browser.find_element(By.CSS_SELECTOR, '#treemap .tile[data-depth="1"][data-name="backup"]')
        backup.send_keys(Keys.ENTER)
        self.wait_for("the folder", lambda: self.breadcrumb() == [self.root, "backup"])
        self.wait_for("its tiles", lambda: sorted(t["name"] for t in self.tiles() if t["kind"] != "own") ==
                      ["holiday copy.mkv", "old"])
        node = next(c for c in self.api("api/node?id=0&depth=1")["node"]["children"] if c["name"] == "backup")
        self.assert_tiles_match(self.api(f"api/node?id={node['id']}&depth=1")["node"])
        self.browser.save_screenshot(f"{OUT}/drilled.png")
        self.click("#crumbs button", By.CSS_SELECTOR)
        self.wait_for("the way back", lambda: self.breadcrumb() == [self.root])
        self.wait_for("the first level", lambda: "videos" in [t["name"] for t in self.tiles()])
        # And in by a click on a file, which opens the folder that holds it.
        self.click('#treemap .tile[data-depth="2"][data-name="talk.webm"]', By.CSS_SELECTOR)
        self.wait_for("the clicked folder", lambda: self.breadcrumb() == [self.root, "videos"])
        self.browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
        self.wait_for("the way back by Escape", lambda: self.breadcrumb() == [self.root])

    def test_4_duplicates_tab(self):
        self.click("tab-dupes")
        self.click("find-dupes")
        self.wait_for("the groups", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#groups .group"))
        shown = [[p.text for p in g.find_elements(By.CSS_SELECTOR, ".path")]
                 for g in self.browser.find_elements(By.CSS_SELECTOR, "#groups .group")]
        self.assertEqual(shown, [paths for _, paths in files_by_content(self.root)])
        also = [a.text for a in self.browser.find_elements(By.CSS_SELECTOR, "#groups .also-named")]
        self.assertEqual(also, [f"also named {self.root}/backup/old/beach (2).jpg"])
        summary = self.browser.find_element(By.ID, "dupes-summary").text
        self.assertEqual(summary, "2 groups of equal files, 5 files, 4.4 MB on disk to reclaim")
        first = self.browser.find_element(By.CSS_SELECTOR, "#folders .folder-line").text
        self.assertTrue(first.startswith("4.4 MB"), first)
        self.browser.save_screenshot(f"{OUT}/duplicates.png")

    def test_5_refusals(self):
        for target, host in (("/api/state", f"127.0.0.1:{self.port}"),
                             (self.secret_path + "api/state", f"rebound.example:{self.port}")):
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
            connection.putrequest("GET", target, skip_host=True)
            connection.putheader("Host", host)
            connection.endheaders()
            response = connection.getresponse()
            self.assertEqual((response.status, response.read()), (403, b""), target + " " + host)
            connection.close()

    def test_6_closing_the_page_ends_the_program(self):
        self.browser.get("about:blank")
        try:
            status = self.app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end after its page was closed")
        self.assertEqual(status, 0)


if __name__ == "__main__":
    main()
