#!/usr/bin/python3
"""Acting from the page: trash, undo, delete, refusals and duplicate copies,
and every figure on the page after them against a fresh scan and search."""
import hashlib
import http.client
import json
import os
import subprocess
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import PageTest, make_fixture, main


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class ActTest(PageTest):
    """Choosing items and giving their space back, in a fixture whose trash
    is in the test's own folder (HOME and XDG_DATA_HOME point there)."""
    make = staticmethod(make_fixture)
    own_home = True

    @classmethod
    def setUpClass(cls):
        # The oldest copy of the beach photos is the one in photos/.
        old = time.time() - 3 * 86400
        original = make_fixture

        def make(root):
            original(root)
            os.utime(f"{root}/photos/2023/beach.jpg", (old, old))
        cls.make = staticmethod(make)
        super().setUpClass()

    def bar(self):
        return self.browser.find_element(By.ID, "selection-text").text

    def trash_files(self):
        folder = os.path.join(self.home, "data", "Trash", "files")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def tile(self, name, depth=1):
        return self.browser.find_element(By.CSS_SELECTOR, f'#treemap .tile[data-depth="{depth}"][data-name="{name}"]')

    def choose_tile(self, name, depth=1):
        """A click with Ctrl on a tile; the treemap may be drawn again meanwhile."""
        for _ in range(5):
            try:
                ActionChains(self.browser).key_down(Keys.CONTROL).click(self.tile(name, depth)).key_up(Keys.CONTROL).perform()
                return
            except Exception:
                time.sleep(0.3)
        self.fail(f"could not click {name}")

    def beach_group(self):
        return next(g for g in self.browser.find_elements(By.CSS_SELECTOR, "#groups .group") if "beach" in g.text)

    def confirm(self, title_start):
        dialog = self.browser.find_element(By.ID, "confirm-dialog")
        self.wait_for("the confirmation", lambda: dialog.is_displayed())
        title = self.browser.find_element(By.ID, "confirm-title").text
        self.assertTrue(title.startswith(title_start), title)
        return dialog

    def test_1_choose_trash_and_undo(self):
        self.open_root()
        archive = f"{self.root}/archive.tar"
        before = sha(archive)
        total = self.api("api/node?id=0&depth=1")["node"]["size"]
        # Read in one go: the page may draw the treemap again between two calls.
        archive_size = int(self.script(
            """return document.querySelector('#treemap .tile[data-depth="1"][data-name="archive.tar"]')
                 .dataset.size;"""))
        # A click with Ctrl chooses, and does not open.
        self.choose_tile("archive.tar")
        self.wait_for("the bar", lambda: self.bar().startswith("1 item selected"))
        self.assertEqual(self.breadcrumb(), [self.root], "choosing does not open")
        # The scanned folder's groups and its own entries cannot be chosen;
        # a folder can, by its box in the list.
        self.script("""const row = [...document.querySelectorAll('#largest tbody tr')]
                         .find(r => r.cells[2].textContent === 'documents/');
                       row.querySelector('input.pick').click();""")
        self.wait_for("two chosen", lambda: self.bar().startswith("2 items selected"))
        self.assertEqual(self.breadcrumb(), [self.root], "the box does not open the folder")
        # Read in one go: the page may redraw the tiles between two calls.
        chosen = sorted(self.script(
            "return [...document.querySelectorAll('#treemap .tile.selected')].map(t => t.dataset.name);"))
        self.assertEqual(chosen, ["archive.tar", "documents"])
        self.shot("act-1-chosen")
        self.click("sel-trash")
        self.confirm("Move 2 items to the trash?")
        self.assertIn(archive, self.browser.find_element(By.ID, "confirm-list").text)
        self.shot("act-2-confirm-trash")
        self.click("confirm-ok")
        self.wait_for("the tiles to follow", lambda: "archive.tar" not in [t["name"] for t in self.tiles()])
        self.assertNotIn("documents", [t["name"] for t in self.tiles()])
        self.assertFalse(os.path.exists(archive))
        self.assertIn("archive.tar", self.trash_files())
        self.assertNotIn("archive.tar", [r[2] for r in self.list_rows()])
        after = self.api("api/node?id=0&depth=1")["node"]
        self.assertLess(after["size"], total - archive_size)
        self.assert_tiles_match(after)
        listed = subprocess.run(["trash-list"], capture_output=True, text=True,
                                env=dict(os.environ, HOME=self.home, XDG_DATA_HOME=f"{self.home}/data")).stdout
        self.assertIn(archive, listed)
        self.wait_for("the note", lambda: self.browser.find_element(By.ID, "act-undo").is_displayed())
        self.assertIn("Moved to the trash: 2 items", self.browser.find_element(By.ID, "act-note").text)
        self.shot("act-3-trashed")
        self.click("act-undo")
        self.wait_for("the tile back", lambda: "archive.tar" in [t["name"] for t in self.tiles()])
        self.assertEqual(sha(archive), before, "the same bytes are back")
        self.assertEqual(len(os.listdir(f"{self.root}/documents")), 71)
        self.assertEqual(self.api("api/node?id=0&depth=1")["node"]["size"], total)
        self.assertIn("Put back: 2 items", self.browser.find_element(By.ID, "act-note").text)
        self.shot("act-4-undone")
        self.click("tab-actions")
        self.wait_for("the actions", lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#actions-table tbody tr")) == 4)
        rows = self.script("""return [...document.querySelectorAll('#actions-table tbody tr')].map(
                                r => [...r.cells].map(c => c.textContent));""")
        self.assertEqual(sorted(r[1] for r in rows), ["Moved to the trash"] * 2 + ["Put back"] * 2)
        self.assertIn(archive, [r[3] for r in rows])
        self.assertEqual({r[4] for r in rows}, {f"{self.home}/data/Trash"}, "the trash each went to")
        self.shot("act-5-actions")
        self.click("tab-space")

    def test_2_delete_asks_twice_and_refusals_show(self):
        self.open_root()
        if self.browser.find_element(By.ID, "sel-clear").is_displayed():
            self.click("sel-clear")
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("report.pdf")
        self.wait_for("the hit", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#found li input.pick"))
        self.click("#found li input.pick", By.CSS_SELECTOR)
        self.wait_for("one chosen", lambda: self.bar().startswith("1 item selected"))
        size_text = self.bar().split(", ")[1].replace(" on disk", "")
        self.click("sel-delete")
        self.confirm("Delete 1 item permanently?")
        self.click("confirm-ok")
        self.wait_for("the second question", lambda: self.browser.find_element(By.ID, "confirm-title").text
                      == f"Permanently delete 1 item, {size_text}?")
        self.assertEqual(self.browser.find_element(By.ID, "confirm-ok").text, "Delete 1 item permanently")
        self.shot("act-6-delete-second-question")
        self.click("confirm-ok")
        self.wait_for("it gone", lambda: not os.path.exists(f"{self.root}/documents/report.pdf"))
        self.assertNotIn("report.pdf", self.trash_files())
        self.wait_for("the hits to follow", lambda: "report.pdf" not in self.browser.find_element(By.ID, "found").text)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        # A file changed since the scan is refused, with the reason.
        self.choose_tile("talk.webm", 2)
        self.wait_for("one chosen", lambda: self.bar().startswith("1 item selected"))
        with open(f"{self.root}/videos/talk.webm", "ab") as f:
            f.write(b"x" * 200_000)
        self.click("sel-trash")
        self.confirm("Move 1 item to the trash?")
        self.click("confirm-ok")
        self.wait_for("the refusal", lambda: self.browser.find_element(By.ID, "outcome-dialog").is_displayed())
        self.assertIn("changed since the scan", self.browser.find_element(By.ID, "outcome-list").text)
        self.assertTrue(os.path.exists(f"{self.root}/videos/talk.webm"))
        self.shot("act-7-refused")
        self.click("#outcome-dialog button", By.CSS_SELECTOR)
        self.click("sel-clear")

    def test_3_duplicates_keep_one_and_act_on_the_others(self):
        self.click("tab-dupes")
        self.click("find-dupes")
        self.wait_for("the groups", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#groups .group"))
        beach = self.beach_group()
        kept = beach.find_element(By.CSS_SELECTOR, ".path-row.kept .path").text
        self.assertEqual(kept, f"{self.root}/photos/2023/beach.jpg", "the oldest copy is kept by default")
        self.assertIn("on disk", beach.text)
        self.assertFalse(beach.find_element(By.CSS_SELECTOR, ".path-row.kept input.pick").is_enabled(),
                         "the kept copy cannot be chosen")
        # Another rule keeps another copy; back to the oldest.
        Select = __import__("selenium.webdriver.support.select", fromlist=["Select"]).Select
        Select(self.browser.find_element(By.ID, "keep-rule")).select_by_value("newest")
        self.assertNotEqual(self.beach_group().find_element(By.CSS_SELECTOR, ".path-row.kept .path").text, kept)
        Select(self.browser.find_element(By.ID, "keep-rule")).select_by_value("oldest")
        beach = self.beach_group()
        self.assertEqual(beach.find_element(By.CSS_SELECTOR, ".path-row.kept .path").text, kept)
        before = sha(kept)
        beach.find_element(By.XPATH, ".//button[text()='Choose the other copies']").click()
        self.shot("act-8-duplicates-chosen")
        beach.find_element(By.CSS_SELECTOR, ".group-tools button.primary").click()
        self.confirm("Move 2 copies to the trash?")
        self.assertIn(kept, self.browser.find_element(By.ID, "confirm-text").text)
        self.click("confirm-ok")
        # One copy left: the group goes, and the totals drop by what came back.
        self.wait_for("the group gone", lambda: "beach" not in self.browser.find_element(By.ID, "groups").text)
        self.assertEqual(sha(kept), before, "the kept copy is left alone")
        self.assertFalse(os.path.exists(f"{self.root}/backup/old/beach.jpg"))
        self.assertFalse(os.path.exists(f"{self.root}/backup/old/beach (2).jpg"))
        report = self.api("api/dupes")
        holiday = [f"{self.root}/backup/holiday copy.mkv", f"{self.root}/videos/holiday.mkv"]
        self.assertEqual([g["files"] for g in report["groups"]], [holiday])
        self.assertEqual(report["reclaim"], min(os.lstat(p).st_blocks * 512 for p in holiday))
        self.assertTrue(self.browser.find_element(By.ID, "dupes-summary").text
                        .startswith("1 group of equal files, 2 files, "))
        self.assertNotIn("old", self.browser.find_element(By.ID, "folders").text)
        self.shot("act-9-duplicates-done")
        # The server refuses the kept copy among the copies, whatever is asked.
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        token = self.script("return document.querySelector('meta[name=hsc-token]').content")
        connection.request("GET", self.secret_path + "api/state")
        search = json.loads(connection.getresponse().read())["dupes"]["serial"]
        connection.request("POST", self.secret_path + f"api/dupes/act?op=trash&group=0&keep=0&copies=0,1&search={search}",
                           headers={"X-Hsc-Token": token})
        self.assertEqual(connection.getresponse().status, 409)
        connection.close()


    def figures(self):
        """Every total the page shows of the scan: the header, the path line,
        the three lists, and the Duplicates view's summary and folders."""
        self.click("tab-space")
        self.open_root()
        # The header follows the held state at the page's next look at it.
        files = self.api("api/state")["scan"]["files"]
        self.wait_for("the header", lambda: self.browser.find_element(By.ID, "status").text
                      .startswith(f"{files:,} files, "))
        shown = {"status": self.browser.find_element(By.ID, "status").text,
                 "crumbs": self.browser.find_element(By.ID, "crumbs").text}
        for list_id, panel in (("list-folder", "largest"), ("list-files", "biggest-files"), ("list-kinds", "kinds")):
            self.click(list_id)
            self.wait_for(f"the list {panel}", lambda: self.browser.find_element(By.ID, panel).is_displayed())
            shown[panel] = self.browser.find_element(By.ID, panel).text
        self.click("list-folder")
        self.click("tab-dupes")
        shown["dupes"] = self.browser.find_element(By.ID, "dupes-summary").text
        shown["folders"] = self.browser.find_element(By.ID, "folders").text
        self.click("tab-space")
        return shown

    def test_4_every_figure_equals_a_fresh_scans(self):
        # The file a refusal grew, as the scan saw it: only actions differ.
        os.truncate(f"{self.root}/videos/talk.webm", 1_200_000)
        # A copy made a link from the Duplicates view: nothing is left to reclaim.
        self.click("tab-dupes")
        group = self.browser.find_element(By.CSS_SELECTOR, "#groups .group")
        Select = __import__("selenium.webdriver.support.select", fromlist=["Select"]).Select
        Select(group.find_element(By.CSS_SELECTOR, "select.group-op")).select_by_value("link")
        group.find_element(By.XPATH, ".//button[text()='Choose the other copies']").click()
        group.find_element(By.CSS_SELECTOR, ".group-tools button.primary").click()
        self.wait_for("the confirmation", lambda: self.browser.find_element(By.ID, "confirm-dialog").is_displayed())
        self.click("confirm-ok")
        self.wait_for("no duplicates", lambda: self.browser.find_element(By.ID, "dupes-summary").text
                      == "No duplicates: every file's content is its own.")
        self.assertEqual(os.lstat(f"{self.root}/videos/holiday.mkv").st_ino,
                         os.lstat(f"{self.root}/backup/holiday copy.mkv").st_ino)
        # From the Space view: a folder to the trash.
        self.click("tab-space")
        self.open_root()
        if self.browser.find_element(By.ID, "sel-clear").is_displayed():
            self.click("sel-clear")
        self.script("""const row = [...document.querySelectorAll('#largest tbody tr')]
                         .find(r => r.cells[2].textContent === 'photos/');
                       row.querySelector('input.pick').click();""")
        self.wait_for("one chosen", lambda: self.bar().startswith("1 item selected"))
        self.click("sel-trash")
        self.confirm("Move 1 item to the trash?")
        self.click("confirm-ok")
        self.wait_for("the tile gone", lambda: "photos" not in [t["name"] for t in self.tiles()])
        followed = self.figures()
        self.shot("act-10-after-every-action")
        # The same folder scanned and searched afresh shows the same figures.
        field = self.browser.find_element(By.ID, "folder")
        field.clear()
        field.send_keys(self.root, Keys.ENTER)
        self.wait_for("the new scan", lambda: self.api("api/state")["scan"]["state"] == "done"
                      and len(self.tiles()) > 0)
        self.click("tab-dupes")
        self.click("find-dupes")
        self.wait_for("the search", lambda: self.api("api/state")["dupes"]["state"] == "done"
                      and "No duplicates" in self.browser.find_element(By.ID, "dupes-summary").text)
        self.maxDiff = None
        self.assertEqual(self.figures(), followed)


if __name__ == "__main__":
    main()
