#!/usr/bin/python3
"""Large and locked trees: 400 equal photos, Find over 200,000 files, a
folder that cannot be read, a scan while it runs, a folder scanned again."""
import os
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import PageTest, write, main


PHOTOS = 400
PHOTO_SIZE = 1_000_000


def make_photos(root):
    """A folder of equal photos, made at once as sparse files."""
    os.makedirs(f"{root}/photos")
    for i in range(PHOTOS):
        with open(f"{root}/photos/IMG_{i:04}.jpg", "wb") as f:
            os.truncate(f.fileno(), PHOTO_SIZE)
    write(f"{root}/notes/today.txt", 20_000, "today")


class PhotosTest(PageTest):
    """A folder of 400 equal photos: every one drawn, listed, chosen and trashed."""
    make = staticmethod(make_photos)
    own_home = True

    def choose_measure(self, value):
        self.script("""const m = document.getElementById('measure'); m.value = arguments[0];
                       m.dispatchEvent(new Event('change'));""", value)

    def test_all_listed_chosen_and_trashed(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        # Sparse, they take no space on disk; their length is what shows.
        self.choose_measure("apparent")
        self.wait_for("the apparent sizes", lambda: "apparent" in self.browser.find_element(By.ID, "status").text)
        self.wait_for("the photos' tile", lambda: "photos" in [t["name"] for t in self.tiles()])
        self.script("""document.querySelector('#treemap .tile[data-depth="1"][data-name="photos"]').focus();""")
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        self.wait_for("the folder", lambda: self.breadcrumb() == [self.root, "photos"])
        self.wait_for("400 tiles", lambda: len([t for t in self.tiles() if t["kind"] == "file"]) == PHOTOS)
        tiles = self.tiles()
        self.assertEqual(sorted(t["name"] for t in tiles), [f"IMG_{i:04}.jpg" for i in range(PHOTOS)])
        areas = [t["area"] for t in tiles]
        self.assertLess(max(areas) / min(areas), 1.6, "equal files, about equal tiles")
        rows = self.list_rows()
        self.assertEqual([r[2] for r in rows], [f"IMG_{i:04}.jpg" for i in range(PHOTOS)], "all of them, by name")
        self.assertEqual({r[0] for r in rows}, {"1.0 MB"})
        self.assertEqual(self.browser.find_element(By.ID, "folder-note").text, "400 items.")
        self.shot("photos-400")
        # Sorted by name, Z first is not offered; by name A to Z is the same here.
        self.script("for (const box of document.querySelectorAll('#largest input.pick')) box.click();")
        self.wait_for("all chosen", lambda: self.browser.find_element(By.ID, "selection-text").text
                      == "400 items selected, 400 MB apparent")
        self.assertEqual(self.script("return document.querySelectorAll('#treemap .tile.selected').length"), PHOTOS)
        self.shot("photos-chosen")
        self.click("sel-trash")
        dialog = self.browser.find_element(By.ID, "confirm-dialog")
        self.wait_for("the confirmation", lambda: dialog.is_displayed())
        self.assertTrue(self.browser.find_element(By.ID, "confirm-title").text.startswith("Move 400 items to the trash?"))
        self.click("confirm-ok")
        self.wait_for("the folder emptied", lambda: os.listdir(f"{self.root}/photos") == [])
        trashed = os.listdir(os.path.join(self.home, "data", "Trash", "files"))
        self.assertEqual(sorted(trashed), [f"IMG_{i:04}.jpg" for i in range(PHOTOS)])
        self.wait_for("the note", lambda: "Moved to the trash: 400 items" in
                      self.browser.find_element(By.ID, "act-note").text)
        self.wait_for("no tiles left", lambda: [t for t in self.tiles() if t["kind"] == "file"] == [])
        self.assertEqual([r for r in self.list_rows()], [])
        self.shot("photos-trashed")
        self.choose_measure("disk")


BIG_FOLDERS = 200
BIG_FILES = 1000
BIG_HITS = 10  # in each folder, named match-…


def make_big_tree(root):
    """200,000 files: in each of 200 folders ten files of 8 KB named match-…,
    the others sparse, of no space on disk."""
    data = b"m" * 8192
    for d in range(BIG_FOLDERS):
        folder = f"{root}/f{d:03}"
        os.mkdir(folder)
        for i in range(BIG_FILES):
            hit = i % (BIG_FILES // BIG_HITS) == 0
            name = f"match-{d:03}-{i:04}.dat" if hit else f"item-{i:04}.bin"
            fd = os.open(f"{folder}/{name}", os.O_WRONLY | os.O_CREAT, 0o644)
            if hit:
                os.write(fd, data)
            else:
                os.ftruncate(fd, 4096)
            os.close(fd)


class BigTreeTest(PageTest):
    """A tree of 200,000 files: Find counts them all and outlines its hits."""
    make = staticmethod(make_big_tree)

    def found(self, text):
        field = self.browser.find_element(By.ID, "find")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)
        summary = self.browser.find_element(By.ID, "found-summary")
        self.wait_for(f"the hits of {text}", lambda: summary.is_displayed() and text in self.script(
            "return document.getElementById('find').value") and self.script(
            "return document.getElementById('found-summary').textContent") != "")
        return summary

    def outlined(self):
        return self.script("return [...document.querySelectorAll('#treemap .tile.outlined')].map(t => t.dataset.name)")

    def test_1_find_counts_every_hit_and_outlines_them(self):
        self.wait_for("the treemap", lambda: len(self.tiles(2)) >= BIG_FOLDERS * BIG_HITS)
        self.assertEqual(len([t for t in self.tiles(1) if t["kind"] == "dir"]), BIG_FOLDERS)
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("MATCH-")
        self.wait_for("the count", lambda: self.browser.find_element(By.ID, "found-summary").text
                      == "2,000 files match; the first 200 are shown.")
        self.assertEqual(len(self.browser.find_elements(By.CSS_SELECTOR, "#found li")), 200)
        self.wait_for("the hits outlined", lambda: len(self.outlined()) == BIG_FOLDERS * BIG_HITS)
        self.assertTrue(all(name.startswith("match-") for name in self.outlined()))
        self.assertEqual(self.browser.find_element(By.ID, "found-outlined").text,
                         "2,000 in the folder shown, outlined in the treemap.")
        self.shot("big-find-outlined")
        # A pattern matches the whole name.
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("*-0500.dat")
        self.wait_for("one in each folder", lambda: self.browser.find_element(By.ID, "found-summary").text
                      == "200 files match.")
        self.wait_for("those outlined", lambda: len(self.outlined()) == BIG_FOLDERS)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("no such name")
        self.wait_for("nothing", lambda: self.browser.find_element(By.ID, "found-summary").text
                      == "No file or folder is named like “no such name”.")
        self.wait_for("no outline", lambda: self.outlined() == [])
        self.shot("big-find-nothing")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        self.wait_for("the hits gone", lambda: not self.browser.find_element(By.ID, "side-found").is_displayed())

    def test_2_no_tile_larger_than_what_it_stands_for(self):
        # By length every file has bytes: far more tiles than are drawn.
        self.script("""const m = document.getElementById('measure'); m.value = 'apparent';
                       m.dispatchEvent(new Event('change'));""")
        self.wait_for("the apparent sizes", lambda: "apparent" in self.browser.find_element(By.ID, "status").text)
        self.wait_for("the map by length", lambda: self.script(
            "return document.querySelectorAll('#treemap .tile.kind-rest').length") > 0)
        time.sleep(0.5)
        facts = self.script("""
            const box = document.getElementById('treemap').getBoundingClientRect();
            return [...document.querySelectorAll('#treemap .tile')].map(t => {
              const r = t.getBoundingClientRect();
              return {kind: t.dataset.kind, depth: Number(t.dataset.depth), size: Number(t.dataset.size),
                      area: r.width * r.height, map: box.width * box.height};
            });""")
        self.shot("big-apparent")
        total = sum(f["size"] for f in facts if f["depth"] == 1)
        rests = [f for f in facts if f["kind"] == "rest"]
        self.assertEqual(len([f for f in facts if f["kind"] == "dir"]), BIG_FOLDERS)
        self.assertEqual(len(rests), BIG_FOLDERS, "one tile for what is too small, in each folder")
        for rest in rests:
            self.assertLessEqual(rest["area"] / rest["map"], rest["size"] / total * 1.02 + 0.0005,
                                 "a tile of the rest is no larger than its share")
        # Hits too small to draw are outlined by the tile that stands for
        # them: every folder shows an outline of what Find found in it.
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("MATCH-")
        holders = """
            const tiles = [...document.querySelectorAll('#treemap .tile')];
            const outlined = tiles.filter(t => t.classList.contains('outlined')).map(t => t.getBoundingClientRect());
            return tiles.filter(t => t.dataset.depth === '1').filter(t => {
              const r = t.getBoundingClientRect();
              return outlined.some(o => o.left >= r.left && o.right <= r.right && o.top >= r.top && o.bottom <= r.bottom);
            }).length;"""
        self.wait_for("an outline in every folder", lambda: self.script(holders) == BIG_FOLDERS)
        self.shot("big-apparent-find")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        self.script("""const m = document.getElementById('measure'); m.value = 'disk';
                       m.dispatchEvent(new Event('change'));""")


class LockedTest(PageTest):
    """Run as an unprivileged user on a tree with a folder it may not read."""
    user = 65534

    @staticmethod
    def make(root):
        write(f"{root}/open/readme.txt", 50_000, "open")
        write(f"{root}/locked/secret.bin", 80_000, "secret")
        os.chmod(f"{root}/locked", 0)
        for folder, _, names in os.walk(root):
            os.chmod(folder, 0o755) if not folder.endswith("locked") else None
            for name in names:
                os.chmod(os.path.join(folder, name), 0o644)

    def test_a_folder_not_read_says_no_access(self):
        self.wait_for("the treemap", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#largest tbody tr"))
        rows = self.list_rows()
        self.assertIn("locked/  (no access)", [r[2] for r in rows])
        status = self.browser.find_element(By.ID, "show-denied")
        self.assertEqual(status.text, "1 folder could not be read")
        status.click()
        self.wait_for("the list", lambda: self.browser.find_element(By.ID, "denied-dialog").is_displayed())
        self.assertIn(f"{self.root}/locked", self.browser.find_element(By.ID, "denied-list").text)
        self.shot("no-access")
        self.click("#denied-list li", By.CSS_SELECTOR)
        self.wait_for("the folder marked", lambda: self.browser.find_elements(
            By.CSS_SELECTOR, '#treemap .tile.marked[data-name="locked"]'))
        self.browser.find_element(By.CSS_SELECTOR, '#treemap .tile[data-name="locked"]').send_keys(Keys.ENTER)
        self.wait_for("the folder", lambda: self.breadcrumb() == [self.root, "locked"])
        self.assertIn("No access", self.browser.find_element(By.ID, "treemap").text)
        self.assertIn("No access", self.browser.find_element(By.ID, "crumbs").text)


class ScanningTest(PageTest):
    """The states around a scan: the field is the user's, two tabs agree."""

    @staticmethod
    def make(root):
        write(f"{root}/one/a.bin", 10_000, "a")
        write(f"{root}/two/b.bin", 20_000, "b")

    def test_the_field_is_the_users_and_two_tabs_agree(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        field = self.browser.find_element(By.ID, "folder")
        field.clear()
        field.send_keys("/us")
        time.sleep(2.5)
        self.assertEqual(field.get_attribute("value"), "/us", "the field never refills while the user types")
        field.clear()
        # A relative folder starts at the program's current folder (this test's), and is shown whole.
        field.send_keys(os.path.relpath(self.root + "/one"), Keys.ENTER)
        resolved = os.path.realpath(self.root + "/one")
        self.wait_for("the relative folder's scan", lambda: self.breadcrumb() == [resolved])
        self.assertEqual(self.browser.title, f"{resolved} — hoardscanner")
        field.clear()
        field.send_keys(self.root + "/missing", Keys.ENTER)
        self.wait_for("does not exist", lambda: "does not exist" in self.browser.find_element(By.ID, "message").text)
        self.click("message-close")
        first = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        self.browser.get(self.address)
        self.wait_for("the second tab's treemap", lambda: len(self.tiles()) > 0)
        self.browser.switch_to.window(first)
        field.clear()
        field.send_keys(self.root + "/two", Keys.ENTER)
        self.wait_for("the scan", lambda: self.breadcrumb() == [self.root + "/two"])
        self.browser.switch_to.window([h for h in self.browser.window_handles if h != first][0])
        self.wait_for("the other tab", lambda: self.breadcrumb() == [self.root + "/two"])
        self.assertEqual(self.browser.find_element(By.ID, "folder").get_attribute("value"), self.root + "/two")
        self.assertEqual(self.browser.title, f"{self.root}/two — hoardscanner")
        self.browser.close()
        self.browser.switch_to.window(first)


def make_rescan_tree(root):
    os.makedirs(f"{root}/a")
    os.makedirs(f"{root}/b")
    for path, size in (("a/one.bin", 600000), ("b/x.bin", 500000), ("c.bin", 300000)):
        with open(f"{root}/{path}", "wb") as f:
            f.write(b"r" * size)


class RescanTest(PageTest):
    """A folder changed outside the window, read again in place."""
    make = staticmethod(make_rescan_tree)

    def test_the_folder_shown_read_again(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        serial = self.api("api/state")["scan"]["serial"]
        self.script("""document.querySelector('#treemap .tile[data-depth="1"][data-name="a"]').focus();""")
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        self.wait_for("the folder", lambda: self.breadcrumb()[:2] == [self.root, "a"])
        with open(f"{self.root}/a/two.bin", "wb") as f:
            f.write(b"s" * 900000)
        self.click("rescan")
        self.wait_for("the folder in place again",
                      lambda: self.api("api/state")["scan"]["serial"] == serial + 1
                      and "two.bin" in [t["name"] for t in self.tiles()])
        self.assertEqual(self.breadcrumb()[:2], [self.root, "a"], "the page stays on the folder")
        self.assertEqual(sorted(t["name"] for t in self.tiles() if t["kind"] == "file"), ["one.bin", "two.bin"])
        root = self.api("api/node?id=0&depth=1")["node"]
        self.assertEqual(root["files"], 4)
        self.shot("rescanned-folder")


if __name__ == "__main__":
    main()
