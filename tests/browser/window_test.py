#!/usr/bin/python3
"""The window in a real browser: headless Chromium driven by Selenium.

Starts hoardscanner-app with --no-browser on a fixture tree, opens the
address, and checks what a person would see: the first level of the treemap
against the tree (names, and areas in proportion to sizes), the list of the
largest items against the text tree of `hoardscanner scan`, drilling into a
folder and back, the duplicates tab against groups found here by reading
every file, and What grew between two saved scans against the sizes of the
tree before and after. Saves a screenshot of each view in the output folder.

    window_test.py <hoardscanner-app> <hoardscanner> <output folder>
"""
import collections
import datetime
import gzip
import hashlib
import http.client
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

APP, PROGRAM, OUT = sys.argv[1:4]
WAIT = 30


def write(path, size, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    block = hashlib.sha256(seed.encode()).digest() * 32
    with open(path, "wb") as f:
        f.write((block * (size // len(block) + 1))[:size])


def make_fixture(root):
    """Folders of clearly different sizes, many small files, and duplicates."""
    write(f"{root}/videos/holiday.mkv", 3_000_000, "holiday")
    write(f"{root}/videos/talk.webm", 1_200_000, "talk")
    write(f"{root}/photos/2023/beach.jpg", 700_000, "beach")
    write(f"{root}/photos/2023/forest.jpg", 500_000, "forest")
    write(f"{root}/photos/2024/city.jpg", 650_000, "city")
    write(f"{root}/backup/holiday copy.mkv", 3_000_000, "holiday")
    write(f"{root}/backup/old/beach.jpg", 700_000, "beach")
    write(f"{root}/backup/old/beach (2).jpg", 700_000, "beach")
    # A second name of one of them: the same file, not another copy.
    os.link(f"{root}/backup/old/beach (2).jpg", f"{root}/backup/old/beach (2) link.jpg")
    for i in range(70):
        write(f"{root}/documents/note-{i:02}.txt", 3000 + 50 * i, f"note{i}")
    write(f"{root}/documents/report.pdf", 400_000, "report")
    write(f"{root}/archive.tar", 900_000, "archive")


def files_by_content(root):
    """Groups of equal files, each file by the least of its names."""
    names_of = collections.defaultdict(list)
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            names_of[(st.st_dev, st.st_ino)].append(path)
    groups = collections.defaultdict(list)
    for paths in names_of.values():
        path = min(paths, key=lambda p: p.encode())
        with open(path, "rb") as f:
            groups[(os.path.getsize(path), hashlib.sha256(f.read()).hexdigest())].append(path)
    found = [(size, sorted(paths)) for (size, _), paths in groups.items() if len(paths) > 1 and size > 0]
    return sorted(found, key=lambda g: (-g[0] * (len(g[1]) - 1), -g[0], g[1]))


def start_browser(profile, size="1440,900"):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--window-size={size}", "--hide-scrollbars",
                 f"--user-data-dir={profile}"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class PageTest(unittest.TestCase):
    """The program on a fixture made by `make`, and a browser on its page."""
    make = None
    user = None  # run the program as this uid (and gid), for folders it may not read
    own_home = False  # HOME and XDG_DATA_HOME in the temporary folder: its own trash
    folder = None  # scan this folder instead of a fixture (only looked at, never acted on)
    args = []  # more arguments for the program

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        os.chmod(cls.tmp.name, 0o755)
        cls.root = os.path.join(cls.tmp.name, "fixture")
        os.makedirs(cls.root)
        if cls.folder is not None:
            cls.root = cls.folder
        else:
            cls.make(cls.root)
        command = [APP, cls.root, "--no-browser"] + cls.args
        if cls.user is not None:
            command = ["setpriv", f"--reuid={cls.user}", f"--regid={cls.user}", "--clear-groups"] + command
        env = None
        if cls.own_home:
            cls.home = os.path.join(cls.tmp.name, "home")
            os.makedirs(cls.home)
            env = dict(os.environ, HOME=cls.home, XDG_DATA_HOME=os.path.join(cls.home, "data"))
        cls.app = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, env=env)
        cls.address = cls.app.stdout.readline().strip()
        cls.app.stdout.close()
        cls.port = int(cls.address.split(":")[2].split("/")[0])
        cls.secret_path = "/" + cls.address.split("/", 3)[3]
        cls.browser = start_browser(f"{cls.tmp.name}/profile")
        cls.browser.get(cls.address)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
        finally:
            if cls.app.poll() is None:
                cls.app.kill()
            cls.app.wait()
            subprocess.run(["chmod", "-R", "u+rwx", cls.tmp.name], check=False)
            if cls.folder is None:
                subprocess.run(["rm", "-rf", cls.root], check=False)  # deeper than shutil can go
            cls.tmp.cleanup()

    def api(self, route):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.request("GET", self.secret_path + route)
        try:
            return json.loads(connection.getresponse().read())
        finally:
            connection.close()

    def script(self, code, *args):
        return self.browser.execute_script(code, *args)

    def wait_for(self, what, condition):
        try:
            # An element may be redrawn between finding it and reading it: asked again.
            return WebDriverWait(self.browser, WAIT, poll_frequency=0.1,
                                 ignored_exceptions=[StaleElementReferenceException]).until(lambda b: condition())
        except Exception:
            self.browser.save_screenshot(f"{OUT}/failed-{what}.png")
            raise AssertionError(f"timed out waiting for {what}")

    def tiles(self, depth=1):
        return self.script(
            """return [...document.querySelectorAll('#treemap .tile[data-depth="' + arguments[0] + '"]')].map(t => {
                 const r = t.getBoundingClientRect();
                 return {name: t.dataset.name, kind: t.dataset.kind, size: Number(t.dataset.size),
                         area: r.width * r.height, text: t.innerText};
               });""", depth)

    def assert_tiles_match(self, node, base=None):
        tiles = self.tiles()
        children = [c for c in node["children"] if c["size"] > 0]
        names = sorted(t["name"] for t in tiles if t["kind"] not in ("rest", "own"))
        self.assertEqual(names, sorted(c["name"] for c in children))
        total_area = sum(t["area"] for t in tiles)
        total_size = base if base is not None else node["size"]
        # Every item big enough for a pixel has its tile: the rest of a long
        # folder, its group of smaller files and its own entries included.
        self.assertAlmostEqual(sum(t["size"] for t in tiles), total_size, delta=total_size * 0.002,
                               msg="the tiles add up to the folder")
        for tile in tiles:
            share_area = tile["area"] / total_area
            share_size = tile["size"] / total_size
            # Padding and whole pixels take a little from each tile.
            self.assertAlmostEqual(share_area, share_size, delta=0.01 + 0.05 * share_size, msg=tile["name"])

    def breadcrumb(self):
        """The steps of the path; the button that scans the folder again is none."""
        return self.script(
            "return [...document.querySelectorAll('#crumbs button:not(#rescan)')].map(b => b.textContent);")

    def list_rows(self):
        return self.script("""return [...document.querySelectorAll('#largest tbody tr')].map(
                                r => [...r.cells].map(c => c.textContent));""")

    def open_root(self):
        """Back to the scanned folder's first page."""
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        if self.breadcrumb() != [self.root]:
            # Found and clicked in one go: the crumbs may be drawn again between two calls.
            self.script("document.querySelector('#crumbs button').click();")
            self.wait_for("the scanned folder", lambda: self.breadcrumb() == [self.root])

    def shot(self, name):
        self.browser.save_screenshot(f"{OUT}/{name}.png")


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
        self.browser.find_elements(By.CSS_SELECTOR, "#crumbs button")[0].click()
        self.wait_for("the way back", lambda: self.breadcrumb() == [self.root])
        self.wait_for("the first level", lambda: "videos" in [t["name"] for t in self.tiles()])
        # And in by a click on a file, which opens the folder that holds it.
        self.browser.find_element(By.CSS_SELECTOR, '#treemap .tile[data-depth="2"][data-name="talk.webm"]').click()
        self.wait_for("the clicked folder", lambda: self.breadcrumb() == [self.root, "videos"])
        self.browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
        self.wait_for("the way back by Escape", lambda: self.breadcrumb() == [self.root])

    def test_4_duplicates_tab(self):
        self.browser.find_element(By.ID, "tab-dupes").click()
        self.browser.find_element(By.ID, "find-dupes").click()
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
        self.browser.find_element(By.ID, "sel-trash").click()
        self.confirm("Move 2 items to the trash?")
        self.assertIn(archive, self.browser.find_element(By.ID, "confirm-list").text)
        self.shot("act-2-confirm-trash")
        self.browser.find_element(By.ID, "confirm-ok").click()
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
        self.browser.find_element(By.ID, "act-undo").click()
        self.wait_for("the tile back", lambda: "archive.tar" in [t["name"] for t in self.tiles()])
        self.assertEqual(sha(archive), before, "the same bytes are back")
        self.assertEqual(len(os.listdir(f"{self.root}/documents")), 71)
        self.assertEqual(self.api("api/node?id=0&depth=1")["node"]["size"], total)
        self.assertIn("Put back: 2 items", self.browser.find_element(By.ID, "act-note").text)
        self.shot("act-4-undone")
        self.browser.find_element(By.ID, "tab-actions").click()
        self.wait_for("the actions", lambda: len(self.browser.find_elements(By.CSS_SELECTOR, "#actions-table tbody tr")) == 4)
        rows = self.script("""return [...document.querySelectorAll('#actions-table tbody tr')].map(
                                r => [...r.cells].map(c => c.textContent));""")
        self.assertEqual(sorted(r[1] for r in rows), ["Moved to the trash"] * 2 + ["Put back"] * 2)
        self.assertIn(archive, [r[3] for r in rows])
        self.assertEqual({r[4] for r in rows}, {f"{self.home}/data/Trash"}, "the trash each went to")
        self.shot("act-5-actions")
        self.browser.find_element(By.ID, "tab-space").click()

    def test_2_delete_asks_twice_and_refusals_show(self):
        self.open_root()
        if self.browser.find_element(By.ID, "sel-clear").is_displayed():
            self.browser.find_element(By.ID, "sel-clear").click()
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("report.pdf")
        self.wait_for("the hit", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#found li input.pick"))
        self.browser.find_element(By.CSS_SELECTOR, "#found li input.pick").click()
        self.wait_for("one chosen", lambda: self.bar().startswith("1 item selected"))
        size_text = self.bar().split(", ")[1].replace(" on disk", "")
        self.browser.find_element(By.ID, "sel-delete").click()
        self.confirm("Delete 1 item permanently?")
        self.browser.find_element(By.ID, "confirm-ok").click()
        self.wait_for("the second question", lambda: self.browser.find_element(By.ID, "confirm-title").text
                      == f"Permanently delete 1 item, {size_text}?")
        self.assertEqual(self.browser.find_element(By.ID, "confirm-ok").text, "Delete 1 item permanently")
        self.shot("act-6-delete-second-question")
        self.browser.find_element(By.ID, "confirm-ok").click()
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
        self.browser.find_element(By.ID, "sel-trash").click()
        self.confirm("Move 1 item to the trash?")
        self.browser.find_element(By.ID, "confirm-ok").click()
        self.wait_for("the refusal", lambda: self.browser.find_element(By.ID, "outcome-dialog").is_displayed())
        self.assertIn("changed since the scan", self.browser.find_element(By.ID, "outcome-list").text)
        self.assertTrue(os.path.exists(f"{self.root}/videos/talk.webm"))
        self.shot("act-7-refused")
        self.browser.find_element(By.CSS_SELECTOR, "#outcome-dialog button").click()
        self.browser.find_element(By.ID, "sel-clear").click()

    def test_3_duplicates_keep_one_and_act_on_the_others(self):
        self.browser.find_element(By.ID, "tab-dupes").click()
        self.browser.find_element(By.ID, "find-dupes").click()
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
        self.browser.find_element(By.ID, "confirm-ok").click()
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
        self.browser.find_element(By.ID, "tab-space").click()
        self.open_root()
        # The header follows the held state at the page's next look at it.
        files = self.api("api/state")["scan"]["files"]
        self.wait_for("the header", lambda: self.browser.find_element(By.ID, "status").text
                      .startswith(f"{files:,} files, "))
        shown = {"status": self.browser.find_element(By.ID, "status").text,
                 "crumbs": self.browser.find_element(By.ID, "crumbs").text}
        for list_id, panel in (("list-folder", "largest"), ("list-files", "biggest-files"), ("list-kinds", "kinds")):
            self.browser.find_element(By.ID, list_id).click()
            self.wait_for(f"the list {panel}", lambda: self.browser.find_element(By.ID, panel).is_displayed())
            shown[panel] = self.browser.find_element(By.ID, panel).text
        self.browser.find_element(By.ID, "list-folder").click()
        self.browser.find_element(By.ID, "tab-dupes").click()
        shown["dupes"] = self.browser.find_element(By.ID, "dupes-summary").text
        shown["folders"] = self.browser.find_element(By.ID, "folders").text
        self.browser.find_element(By.ID, "tab-space").click()
        return shown

    def test_4_every_figure_equals_a_fresh_scans(self):
        # The file a refusal grew, as the scan saw it: only actions differ.
        os.truncate(f"{self.root}/videos/talk.webm", 1_200_000)
        # A copy made a link from the Duplicates view: nothing is left to reclaim.
        self.browser.find_element(By.ID, "tab-dupes").click()
        group = self.browser.find_element(By.CSS_SELECTOR, "#groups .group")
        Select = __import__("selenium.webdriver.support.select", fromlist=["Select"]).Select
        Select(group.find_element(By.CSS_SELECTOR, "select.group-op")).select_by_value("link")
        group.find_element(By.XPATH, ".//button[text()='Choose the other copies']").click()
        group.find_element(By.CSS_SELECTOR, ".group-tools button.primary").click()
        self.wait_for("the confirmation", lambda: self.browser.find_element(By.ID, "confirm-dialog").is_displayed())
        self.browser.find_element(By.ID, "confirm-ok").click()
        self.wait_for("no duplicates", lambda: self.browser.find_element(By.ID, "dupes-summary").text
                      == "No duplicates: every file's content is its own.")
        self.assertEqual(os.lstat(f"{self.root}/videos/holiday.mkv").st_ino,
                         os.lstat(f"{self.root}/backup/holiday copy.mkv").st_ino)
        # From the Space view: a folder to the trash.
        self.browser.find_element(By.ID, "tab-space").click()
        self.open_root()
        if self.browser.find_element(By.ID, "sel-clear").is_displayed():
            self.browser.find_element(By.ID, "sel-clear").click()
        self.script("""const row = [...document.querySelectorAll('#largest tbody tr')]
                         .find(r => r.cells[2].textContent === 'photos/');
                       row.querySelector('input.pick').click();""")
        self.wait_for("one chosen", lambda: self.bar().startswith("1 item selected"))
        self.browser.find_element(By.ID, "sel-trash").click()
        self.confirm("Move 1 item to the trash?")
        self.browser.find_element(By.ID, "confirm-ok").click()
        self.wait_for("the tile gone", lambda: "photos" not in [t["name"] for t in self.tiles()])
        followed = self.figures()
        self.shot("act-10-after-every-action")
        # The same folder scanned and searched afresh shows the same figures.
        field = self.browser.find_element(By.ID, "folder")
        field.clear()
        field.send_keys(self.root, Keys.ENTER)
        self.wait_for("the new scan", lambda: self.api("api/state")["scan"]["state"] == "done"
                      and len(self.tiles()) > 0)
        self.browser.find_element(By.ID, "tab-dupes").click()
        self.browser.find_element(By.ID, "find-dupes").click()
        self.wait_for("the search", lambda: self.api("api/state")["dupes"]["state"] == "done"
                      and "No duplicates" in self.browser.find_element(By.ID, "dupes-summary").text)
        self.maxDiff = None
        self.assertEqual(self.figures(), followed)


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


DEEP_LEVELS = 8000
SPOOF = "photo\u202egpj.exe"
LONG_NAME = "a-very-long-file-name-that-goes-on-" + "and-on-" * 20 + "until-the-end.dat"


def make_deep_pair(root, levels):
    """Two equal files at the bottom of a chain of `levels` folders, made
    relative to each folder's descriptor (the path is far longer than PATH_MAX)."""
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(levels):
            os.mkdir("d", dir_fd=fd)
            inner = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
        for name in ("twin-a", "twin-b"):
            out = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
            os.write(out, b"deep twin content " * 400)
            os.close(out)
    finally:
        os.close(fd)


def make_odd_trees(root):
    """Trees that broke the picture: a folder of 350 folders, one of 120
    files, names that would spoof or wrap, a file four levels down, and two
    equal files 8,000 folders deep."""
    for i in range(350):
        write(f"{root}/many/sub{i:03}/data.bin", 4096 * (1 + i % 40), f"many{i}")
    for i in range(120):
        write(f"{root}/files120/file{i:03}.log", 4096 * (1 + i), f"file{i}")
    write(f"{root}/names/{SPOOF}", 200_000, "spoof")
    write(f"{root}/names/line\nfeed.txt", 150_000, "linefeed")
    write(f"{root}/names/{LONG_NAME}", 300_000, "long")
    write(f"{root}/a/b/c/d/needle-in-the-hay.bin", 250_000, "needle")
    os.makedirs(f"{root}/chain")
    make_deep_pair(f"{root}/chain", DEEP_LEVELS)
    os.makedirs(f"{root}/copies")
    for i in range(2500):
        with open(f"{root}/copies/copy{i:04}.txt", "wb") as f:
            f.write(b"the same few bytes\n")


def disk_size(path):
    return os.lstat(path).st_blocks * 512


class OddTreesTest(PageTest):
    make = staticmethod(make_odd_trees)

    def open_folder(self, name):
        self.open_root()
        # Found and focused in one go: the treemap may be drawn again between two calls.
        self.script("""document.querySelector(`#treemap .tile[data-depth="1"][data-name="${arguments[0]}"]`).focus();""",
                    name)
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        self.wait_for(name, lambda: self.breadcrumb() == [self.root, name])

    def test_layout_fits_the_window(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        try:
            for width, height, name in ((1440, 900, "layout-1440x900"), (1280, 800, "layout-1280x800"),
                                        (500, 800, "layout-500x800")):
                self.browser.set_window_size(width, height)
                time.sleep(0.6)  # the treemap is drawn again after a resize settles
                facts = self.script("""
                    const box = e => { const r = document.getElementById(e).getBoundingClientRect();
                                       return {left: r.left, right: r.right, top: r.top, bottom: r.bottom,
                                               width: r.width, height: r.height}; };
                    return {w: innerWidth, h: innerHeight, scrollW: document.documentElement.scrollWidth,
                            scrollH: document.documentElement.scrollHeight, treemap: box('treemap'),
                            scan: box('scan'), stop: box('stop'), folder: box('folder'),
                            side: document.querySelector('.side').getBoundingClientRect().toJSON()};""")
                with self.subTest(size=name):
                    self.assertLessEqual(facts["scrollW"], facts["w"], "nothing scrolls sideways")
                    for control in ("scan", "stop", "folder"):
                        self.assertGreaterEqual(facts[control]["left"], 0, control)
                        self.assertLessEqual(facts[control]["right"], facts["w"], control)
                    if width >= 800:
                        self.assertEqual(facts["scrollH"], facts["h"], "the page itself does not scroll")
                        self.assertLessEqual(facts["treemap"]["bottom"], facts["h"])
                        self.assertGreater(facts["treemap"]["height"], facts["h"] * 0.6)
                        self.assertLessEqual(facts["side"]["bottom"], facts["h"], "the lists scroll in their panel")
                    else:
                        self.assertGreater(facts["treemap"]["width"], facts["w"] * 0.9, "full width when stacked")
                        self.assertGreaterEqual(facts["treemap"]["height"], facts["h"] * 0.6)
                        self.assertLessEqual(facts["treemap"]["bottom"], facts["scrollH"])
                        self.assertGreaterEqual(facts["side"]["top"], facts["treemap"]["bottom"], "the lists below")
                    self.shot(name)
        finally:
            self.browser.set_window_size(1440, 900)
            time.sleep(0.6)

    def test_every_item_of_a_long_folder_is_drawn_and_listed(self):
        self.open_folder("many")
        many = next(c for c in self.api("api/node?id=0&depth=1")["node"]["children"] if c["name"] == "many")
        self.wait_for("its 350 folders", lambda: len([t for t in self.tiles() if t["kind"] == "dir"]) == 350)
        self.assertEqual([t for t in self.tiles() if t["kind"] == "rest"], [], "each of them has a pixel and more")
        rows = self.list_rows()
        self.assertEqual(len([r for r in rows if r[2].startswith("sub")]), 350)
        # Shares are of the folder shown; the files each holds are counted.
        for size_text, share, name, files, changed in rows[:3]:
            child = next(c for c in self.api(f"api/list?id={many['id']}")["items"] if c["name"] + "/" == name)
            self.assertEqual(share, f"{round(100 * child['size'] / many['size'])}%", name)
            self.assertEqual(files, "1")
            self.assertRegex(changed, r"^\d{4}-\d\d-\d\d$")
        self.shot("long-folder")

    def test_every_file_is_a_tile_a_row_and_can_be_chosen(self):
        self.open_folder("files120")
        names = sorted(os.listdir(f"{self.root}/files120"), key=lambda n: (-disk_size(f"{self.root}/files120/{n}"), n))
        self.wait_for("the files", lambda: [r[2] for r in self.list_rows()] == names)
        files = [t for t in self.tiles() if t["kind"] == "file"]
        self.assertEqual(sorted(t["name"] for t in files), sorted(names))
        self.assertEqual(sum(t["size"] for t in files), sum(disk_size(f"{self.root}/files120/{n}") for n in names))
        self.assertNotIn("smaller files", self.browser.find_element(By.ID, "treemap").text)
        # The smallest file can be chosen like any other.
        self.script("""[...document.querySelectorAll('#largest tbody tr')].find(r => r.cells[2].textContent === 'file000.log')
                         .querySelector('input.pick').click();""")
        self.wait_for("it chosen", lambda: self.browser.find_element(By.ID, "selection-text").text
                      .startswith("1 item selected"))
        self.assertEqual(self.script("return [...document.querySelectorAll('#treemap .tile.selected')]"
                                     ".map(t => t.dataset.name)"), ["file000.log"])
        self.shot("every-file")
        self.browser.find_element(By.ID, "sel-clear").click()

    def test_names_are_shown_as_they_are(self):
        self.open_folder("names")
        texts = self.script("""
            const all = [...document.querySelectorAll('#treemap .tile-name, #largest td.name')];
            return all.map(e => ({text: e.textContent, shown: e.innerText, dir: e.dir,
                                  cut: e.scrollWidth > e.clientWidth, lines: Math.round(e.getBoundingClientRect().height)}));""")
        shown = "\n".join(t["text"] for t in texts)
        self.assertNotIn("\u202e", shown)
        self.assertNotIn("\n" + "feed", shown.replace("line\\nfeed", ""))
        self.assertIn("photo\\u202Egpj.exe", [t["shown"] for t in texts], "the control shows as an escape")
        self.assertIn("line\\nfeed.txt", [t["shown"] for t in texts])
        self.assertTrue(all(t["dir"] == "auto" for t in texts))
        self.assertNotIn("photoexe.jpg", self.browser.find_element(By.ID, "treemap").text)
        # The long name is cut on one line, whole in the tooltip.
        long_cells = [t for t in texts if t["text"].startswith("a-very-long")]
        self.assertTrue(long_cells and all(t["cut"] and t["lines"] <= 26 for t in long_cells), long_cells)
        tile = self.browser.find_element(By.CSS_SELECTOR, '#treemap .tile[data-depth="1"][data-name^="a-very-long"]')
        ActionChains(self.browser).move_to_element(tile).perform()
        self.wait_for("the tooltip", lambda: self.browser.find_element(By.ID, "tip").is_displayed())
        self.assertTrue(self.browser.find_element(By.ID, "tip").text.startswith(LONG_NAME))
        spoof = self.browser.find_element(By.CSS_SELECTOR, '#treemap .tile[data-depth="1"][data-kind="file"][data-size="%d"]'
                                          % disk_size(f"{self.root}/names/{SPOOF}"))
        ActionChains(self.browser).move_to_element(spoof).perform()
        self.wait_for("its tooltip", lambda: self.browser.find_element(By.ID, "tip").text.startswith("photo\\u202Egpj.exe"))
        self.shot("names")

    def test_the_filter_finds_a_file_four_levels_down(self):
        self.open_root()
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("NEEDLE-in")
        self.wait_for("the hit", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#found li"))
        hit = self.browser.find_element(By.CSS_SELECTOR, "#found li")
        self.assertIn("needle-in-the-hay.bin", hit.text)
        self.assertIn(f"{self.root}/a/b/c/d/needle-in-the-hay.bin", hit.text)
        self.shot("filter")
        hit.click()
        self.wait_for("its folder", lambda: self.breadcrumb() == [self.root, "a", "b", "c", "d"])
        marked = self.browser.find_elements(By.CSS_SELECTOR, "#treemap .tile.marked")
        self.assertEqual([m.get_attribute("data-name") for m in marked], ["needle-in-the-hay.bin"])
        self.shot("filter-opened")
        # One of the smallest items of a long folder opens in it, marked.
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("sub040")
        self.wait_for("the small folder", lambda: "sub040" in self.browser.find_element(By.ID, "found").text)
        self.browser.find_element(By.CSS_SELECTOR, "#found li").click()
        self.wait_for("its folder", lambda: self.breadcrumb() == [self.root, "many"])
        self.wait_for("it marked", lambda: [m.get_attribute("data-name") for m in
                                            self.browser.find_elements(By.CSS_SELECTOR, "#treemap .tile.marked")] == ["sub040"])
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        self.wait_for("the hits gone", lambda: not self.browser.find_element(By.ID, "side-found").is_displayed())

    def test_largest_files_and_kinds(self):
        self.open_root()
        self.browser.find_element(By.ID, "list-files").click()
        self.wait_for("the largest files", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#biggest-files li"))
        shown = self.script("return [...document.querySelectorAll('#biggest-files .hit-name')].map(e => e.textContent)")
        self.assertEqual(shown[:3], ["file119.log", "file118.log", "file117.log"])
        self.assertIn(LONG_NAME, shown)
        self.assertIn("photo\\u202Egpj.exe", shown)
        self.browser.find_element(By.ID, "list-kinds").click()
        rows = self.script("return [...document.querySelectorAll('#kinds tbody tr')].map(r => r.cells[0].textContent);")
        self.assertIn(".bin", rows)
        self.assertIn(".log", rows)
        self.assertNotIn("(grouped)", rows, "every file is counted by its name")
        self.assertIn("(no extension)", rows, "twin-a and twin-b")
        # A kind clicked outlines its files in the treemap, and again no more.
        self.script("""[...document.querySelectorAll('#kinds tbody tr')].find(r => r.cells[0].textContent === '.log')
                         .click();""")
        outlined = lambda: self.script("return [...document.querySelectorAll('#treemap .tile.outlined')]"
                                       ".map(t => t.dataset.name)")
        self.wait_for("the .log files outlined", lambda: len(outlined()) == 120)
        self.assertTrue(all(name.endswith(".log") for name in outlined()))
        self.assertIn("120 .log files in this folder", self.browser.find_element(By.ID, "kind-outlined").text)
        self.shot("kind-outlined")
        self.script("""[...document.querySelectorAll('#kinds tbody tr')].find(r => r.cells[0].textContent === '.log')
                         .click();""")
        self.wait_for("no outline", lambda: outlined() == [])
        self.browser.find_element(By.ID, "colour-kinds").click()
        self.wait_for("colours by kind", lambda: "coloured by kind" in self.browser.find_element(By.ID, "legend").text)
        self.shot("kinds")
        self.browser.find_element(By.ID, "colour-kinds").click()
        self.browser.find_element(By.ID, "list-folder").click()

    def test_find_at_the_bottom_of_a_deep_chain(self):
        self.open_root()
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("TWIN-?")
        self.wait_for("the two", lambda: self.browser.find_element(By.ID, "found-summary").text
                      == "2 files match.")
        self.browser.find_element(By.CSS_SELECTOR, "#found li").click()
        # The path's first steps and its last ones, the folders between counted.
        self.wait_for("the bottom of the chain", lambda: self.script(
            "return document.querySelector('#crumbs .crumb-gap')?.textContent") == f"… {DEEP_LEVELS - 11:,} folders")
        self.assertEqual(self.breadcrumb(), [self.root, "chain"] + ["d"] * 11)
        self.assertTrue(self.browser.find_element(By.CSS_SELECTOR, '#crumbs [aria-current="page"]').is_displayed())
        self.wait_for("it marked", lambda: [m.get_attribute("data-name") for m in
                                            self.browser.find_elements(By.CSS_SELECTOR, "#treemap .tile.marked")]
                      in (["twin-a"], ["twin-b"]))
        self.assertEqual(self.script("return document.querySelectorAll('#treemap .tile.outlined').length"), 2)
        self.shot("deep-chain-found")
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        self.wait_for("the hits gone", lambda: not self.browser.find_element(By.ID, "side-found").is_displayed())

    def test_keyboard_and_history(self):
        self.open_root()
        first = self.script("""const t = document.querySelector('#treemap .tile[data-depth="1"]');
                               t.focus(); return t.dataset.name;""")
        ActionChains(self.browser).send_keys(Keys.ARROW_RIGHT).perform()
        moved = self.script("return document.activeElement.dataset.name")
        self.assertNotEqual(moved, first)
        self.assertEqual(self.script("return document.activeElement.dataset.depth"), "1")
        # The treemap may redraw between finding a tile and typing to it: focus and type in one go.
        self.script("""document.querySelector('#treemap .tile[data-depth="1"][data-name="many"]').focus();""")
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()
        self.wait_for("many", lambda: self.breadcrumb() == [self.root, "many"])
        self.wait_for("the focus in the treemap", lambda: self.script(
            "return document.activeElement.closest('#treemap') !== null"))
        self.shot("keyboard")
        self.browser.back()
        self.wait_for("Back", lambda: self.breadcrumb() == [self.root])
        self.browser.forward()
        self.wait_for("Forward", lambda: self.breadcrumb() == [self.root, "many"])
        self.browser.refresh()
        self.wait_for("the folder after a reload", lambda: self.breadcrumb() == [self.root, "many"])
        ActionChains(self.browser).send_keys(Keys.BACKSPACE).perform()
        self.wait_for("Backspace", lambda: self.breadcrumb() == [self.root])

    def test_styles_dark_mode_and_tab_hover(self):
        self.open_root()
        def contrast(fg, bg):
            def lum(c):
                parts = [float(x) / 255 for x in c[c.index("(") + 1:c.index(")")].split(",")[:3]]
                lin = [p / 12.92 if p <= 0.04045 else ((p + 0.055) / 1.055) ** 2.4 for p in parts]
                return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]
            a, b = sorted((lum(fg), lum(bg)), reverse=True)
            return (a + 0.05) / (b + 0.05)
        for scheme in ("light", "dark"):
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                         {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
            time.sleep(0.3)
            pairs = self.script("""
                const c = (sel, prop) => getComputedStyle(document.querySelector(sel))[prop];
                return {body: [c('body', 'color'), c('html', 'backgroundColor')],
                        muted: [c('#tab-dupes', 'color'), c('html', 'backgroundColor')],
                        list: [c('#largest td', 'color'), c('.side', 'backgroundColor')],
                        note: [c('.list-note', 'color'), c('.side', 'backgroundColor')],
                        crumb: [c('#crumbs button', 'color'), c('html', 'backgroundColor')]};""")
            with self.subTest(scheme=scheme):
                for what, (fg, bg) in pairs.items():
                    self.assertGreaterEqual(contrast(fg, bg), 4.5, f"{what}: {fg} on {bg}")
                self.shot(f"scheme-{scheme}")
        self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        tab = self.browser.find_element(By.ID, "tab-dupes")
        ActionChains(self.browser).move_to_element(tab).perform()
        time.sleep(0.2)
        hovered = self.script("return getComputedStyle(arguments[0]).borderBottomColor", tab)
        selected = self.script("return getComputedStyle(document.getElementById('tab-space')).borderBottomColor")
        self.assertNotEqual(hovered, selected, "a hovered tab does not look selected")

    def test_z_duplicates_of_a_deep_chain_and_a_new_scan(self):
        self.browser.find_element(By.ID, "tab-dupes").click()
        self.browser.find_element(By.ID, "find-dupes").click()
        self.wait_for("the deep pair", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#groups .group"))
        paths = self.script("return [...document.querySelectorAll('#groups .group')].map(g => g.textContent)")
        self.assertTrue(any("twin-a" in p and "twin-b" in p for p in paths))
        # A large group shows its first paths and draws the rest on request.
        many = next(g for g in self.browser.find_elements(By.CSS_SELECTOR, "#groups .group")
                    if "2,500 copies" in g.text)
        self.assertEqual(len(many.find_elements(By.CSS_SELECTOR, ".path")), 20)
        self.assertIn("and 2,480 more", many.text)
        many.find_element(By.CSS_SELECTOR, ".more button").click()
        self.assertEqual(len(many.find_elements(By.CSS_SELECTOR, ".path")), 220)
        lines = self.browser.find_elements(By.CSS_SELECTOR, "#folders .folder-line")
        self.assertTrue(lines)
        self.assertIn("/d/d/d/", self.script("return document.querySelector('#folders').textContent"))
        self.shot("duplicates-deep")
        # A new scan: the last search goes, and no search starts while it runs.
        field = self.browser.find_element(By.ID, "folder")
        field.clear()
        field.send_keys(self.root + "/many", Keys.ENTER)
        self.wait_for("the search cleared", lambda: not self.browser.find_elements(By.CSS_SELECTOR, "#groups .group"))
        self.assertNotIn("to reclaim", self.browser.find_element(By.ID, "dupes-summary").text)
        self.wait_for("the new scan", lambda: self.api("api/state")["scan"]["state"] == "done")
        self.wait_for("the field of the new scan", lambda: self.browser.find_element(By.ID, "folder")
                      .get_attribute("value") == self.root + "/many")
        self.assertEqual(self.browser.title, f"{self.root}/many — hoardscanner")


MANY_CHANGED = 330  # folders of one folder that changed: more than the route lists


def make_last_week(root):
    """The tree as it was when the first scan was saved."""
    write(f"{root}/grew/log.bin", 200_000, "log")
    write(f"{root}/grew/deep/inner.bin", 100_000, "inner")
    write(f"{root}/shrank/cache.bin", 2_000_000, "cache")
    for i in range(10):
        write(f"{root}/shrank/notes/note-{i}.txt", 3000, f"note{i}")
    write(f"{root}/same/keep.bin", 300_000, "keep")
    write(f"{root}/old.tar", 700_000, "old")
    write(f"{root}/gone/a.bin", 150_000, "gone")
    for k in range(MANY_CHANGED):
        write(f"{root}/many/d{k:03}/f.bin", 4096 * (10 + k % 5), f"m{k}")


def make_today(root):
    """A week later: a folder grew (deeper down too), one shrank, files came and went,
    a folder went, and in many/ half the files grew while the others shrank."""
    write(f"{root}/grew/log.bin", 1_400_000, "log2")
    write(f"{root}/grew/deep/inner.bin", 400_000, "inner2")
    write(f"{root}/grew/added/new.bin", 250_000, "added")
    write(f"{root}/shrank/cache.bin", 500_000, "cache2")
    for i in range(4, 10):
        os.remove(f"{root}/shrank/notes/note-{i}.txt")
    write(f"{root}/fresh.iso", 900_000, "fresh")
    write(f"{root}/new\nline.bin", 60_000, "odd")
    os.remove(f"{root}/old.tar")
    shutil.rmtree(f"{root}/gone")
    for k in range(MANY_CHANGED):
        change = 4096 * (1 + k % 3) if k % 2 == 0 else -4096 * (1 + k // 2 % 2)
        write(f"{root}/many/d{k:03}/f.bin", 4096 * (10 + k % 5) + change, f"m{k}-2")


def sizes_below(root):
    """Each entry's size on disk by its path below `root`, the folders' own blocks included."""
    sizes = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            sizes[os.path.relpath(path, root)] = disk_size(path)
    return sizes


def growth_of(before, after, item):
    """What the item (a path below the root) grew by, from two lists of sizes."""
    inside = lambda sizes: sum(size for path, size in sizes.items() if path == item or path.startswith(item + "/"))
    return inside(after) - inside(before)


def size_text(size):
    """A size as the page writes it (ties aside, which these fixtures never meet)."""
    if size < 1000:
        return f"{size} B"
    value, unit = size / 1000, 0
    while value >= 1000 and unit < 4:
        value, unit = value / 1000, unit + 1
    return f"{value:.{0 if value >= 100 else 1}f} {['KB', 'MB', 'GB', 'TB', 'PB'][unit]}"


def growth_text(growth):
    return "0 B" if growth == 0 else ("-" if growth < 0 else "+") + size_text(abs(growth))


def age_saved_scan(path, days):
    """Makes a saved scan `days` older: its time inside and in its name."""
    with gzip.open(path, "rt", encoding="utf-8") as f:
        text = f.read()
    stamp = re.search(r'"timestamp":(\d+)', text)
    text = text[:stamp.start(1)] + str(int(stamp.group(1)) - days * 86400) + text[stamp.end(1):]
    prefix, when, millis = re.fullmatch(r"(.*_)(\d{8}-\d{6})\.(\d{3})\.json\.gz", os.path.basename(path)).groups()
    earlier = datetime.datetime.strptime(when, "%Y%m%d-%H%M%S") - datetime.timedelta(days=days)
    with gzip.open(os.path.join(os.path.dirname(path), f"{prefix}{earlier:%Y%m%d-%H%M%S}.{millis}.json.gz"),
                   "wt", encoding="utf-8") as f:
        f.write(text)
    os.remove(path)


def rgb(colour):
    return [float(x) for x in colour[colour.index("(") + 1:colour.index(")")].split(",")[:3]]


class WhatGrewTest(PageTest):
    """The History tab and What grew: a scan saved by the window, made a week
    old, then the tree changed and scanned again from the page."""
    make = staticmethod(make_last_week)
    own_home = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.env = dict(os.environ, HOME=cls.home, XDG_DATA_HOME=os.path.join(cls.home, "data"))
        cls.store = os.path.join(cls.home, "data", "hoardscanner", "scans")

    def grew_tiles(self, depth=1):
        return self.script(
            """return [...document.querySelectorAll('#grew-map .tile[data-depth="' + arguments[0] + '"]')].map(t => {
                 const r = t.getBoundingClientRect(), s = getComputedStyle(t);
                 return {name: t.dataset.name, kind: t.dataset.kind, change: t.dataset.change,
                         growth: Number(t.dataset.growth), size: Number(t.dataset.size), area: r.width * r.height,
                         text: t.innerText, colour: s.backgroundColor, pattern: s.backgroundImage,
                         ink: s.color};
               });""", depth)

    def grew_crumbs(self):
        return self.script("return [...document.querySelectorAll('#grew-crumbs button')].map(b => b.textContent);")

    def grew_node(self, node):
        """The route's answer for a node of the comparison shown."""
        place = self.script("return Object.fromEntries(new URLSearchParams(location.hash.slice(1)));")
        return self.api(f"api/whatgrew?old={place['a']}&new={place['b']}&id={node}&depth=1")

    def saved_rows(self):
        return self.script("""return [...document.querySelectorAll('#saved-scans tbody tr')].map(
                                r => ({id: r.dataset.id, cells: [...r.cells].slice(2).map(c => c.textContent)}));""")

    def open_growth_tile(self, name):
        self.script("""document.querySelector('#grew-map .tile[data-depth="1"][data-name="' + arguments[0] + '"]')
                         .focus();""", name)
        ActionChains(self.browser).send_keys(Keys.ENTER).perform()

    def test_1_the_history_of_one_scan_then_two(self):
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        self.wait_for("the first scan saved", lambda: self.api("api/state")["scan"]["saved_as"] != "")
        self.browser.find_element(By.ID, "tab-history").click()
        self.wait_for("the list", lambda: len(self.saved_rows()) == 1)
        summary = self.browser.find_element(By.ID, "saved-summary").text
        self.assertTrue(summary.startswith("Only one scan of this folder is saved, so there is nothing to compare yet."),
                        summary)
        self.assertFalse(self.browser.find_element(By.ID, "since-last").is_enabled())
        self.assertFalse(self.browser.find_element(By.ID, "compare-chosen").is_enabled())
        self.shot("history-one-scan")

        # A week later, with a damaged file among the saved scans.
        (first,) = os.listdir(self.store)
        age_saved_scan(os.path.join(self.store, first), 7)
        type(self).before = sizes_below(self.root)
        make_today(self.root)
        type(self).after = sizes_below(self.root)
        damaged = "broken_00000000_20200101-000000.000.json.gz"
        with open(os.path.join(self.store, damaged), "wb") as f:
            f.write(b"\x1f\x8b not really gzip")
        serial = self.api("api/state")["scan"]["serial"]
        field = self.browser.find_element(By.ID, "folder")
        field.clear()
        field.send_keys(self.root, Keys.ENTER)
        self.wait_for("the second scan saved", lambda: (lambda s: s["serial"] > serial and s["state"] == "done"
                                                        and s["saved_as"] != "")(self.api("api/state")["scan"]))
        self.wait_for("two scans listed", lambda: len(self.saved_rows()) == 2)
        history = self.api("api/history")
        self.assertEqual([r["id"] for r in self.saved_rows()], [s["id"] for s in history["scans"]])
        self.assertGreater(history["scans"][0]["time"], history["scans"][1]["time"], "the newest first")
        # Sizes and counts as the command line lists them.
        listed = subprocess.run([APP, "history", self.root], capture_output=True, text=True, env=self.env,
                                check=True).stdout.splitlines()[1:]
        for row, line in zip(self.saved_rows(), listed):
            size, files = re.match(r"\s*\d+\s+\S+ \S+\s+(\S+ \S+)\s+(\S+)\s", line).groups()
            self.assertEqual(row["cells"][1:3], [size, files], line)
        newest, oldest = history["scans"]
        self.assertEqual([r["cells"][3] for r in self.saved_rows()],
                         [growth_text(newest["size"] - oldest["size"]), "–"])
        self.assertTrue(self.browser.find_element(By.ID, "since-last").is_enabled())
        skipped = self.browser.find_element(By.ID, "saved-skipped")
        self.assertEqual(skipped.text, "1 damaged file was skipped")
        skipped.click()
        self.assertIn(damaged, skipped.text)
        self.shot("history-two-scans")

    def test_2_what_grew_tiles_by_change(self):
        self.browser.find_element(By.ID, "tab-history").click()
        self.wait_for("the list", lambda: len(self.saved_rows()) == 2)
        self.browser.find_element(By.ID, "since-last").click()
        self.wait_for("the tiles", lambda: len(self.grew_tiles()) > 0)
        self.assertEqual(self.grew_crumbs(), [self.root])
        answer = self.grew_node(0)
        self.assertAlmostEqual(answer["days"], 7, delta=0.01)
        summary = self.browser.find_element(By.ID, "grew-summary").text
        self.assertIn(f"(7.0 days): {growth_text(answer['growth'])}, ", summary)
        # Every file counts: the six notes that went are removed items too.
        self.assertEqual((answer["new_items"], answer["removed_items"]), (3, 8))
        self.assertTrue(summary.endswith(", 3 new, 8 removed"), summary)
        tiles = {t["name"]: t for t in self.grew_tiles()}
        expected = {"grew": "grew", "shrank": "shrank", "fresh.iso": "new", "new\nline.bin": "new",
                    "old.tar": "removed", "gone": "removed", "many": "grew"}
        self.assertEqual({name: t["change"] for name, t in tiles.items()}, expected, "same/ did not change")
        for name, tile in tiles.items():
            with self.subTest(name=name):
                self.assertEqual(tile["growth"], growth_of(self.before, self.after, name))
                rgb_fill = rgb(tile["colour"])
                if tile["change"] in ("grew", "new"):
                    self.assertGreater(rgb_fill[0], rgb_fill[2], "warm")
                else:
                    self.assertGreater(rgb_fill[2], rgb_fill[0], "cool")
                patterned = tile["pattern"] != "none"
                self.assertEqual(patterned, tile["change"] in ("new", "removed"), tile["pattern"])
        self.assertEqual(tiles["new\nline.bin"]["text"].split("\n")[0], "new\\nline.bin", "shown escaped")
        self.assertTrue(tiles["fresh.iso"]["text"].endswith(growth_text(tiles["fresh.iso"]["growth"])))
        self.assertNotEqual(tiles["fresh.iso"]["colour"], tiles["grew"]["colour"])
        self.assertNotEqual(tiles["old.tar"]["colour"], tiles["shrank"]["colour"])
        # Areas: each tile by the bytes that changed in it, a file's being
        # its growth; many/ changed more than it grew.
        total_area = sum(t["area"] for t in tiles.values())
        total = sum(c["changed"] for c in answer["node"]["children"])
        for child in answer["node"]["children"]:
            with self.subTest(area=child["name"]):
                if child["kind"] == "file":
                    self.assertEqual(child["changed"], abs(child["growth"]))
                share = child["changed"] / total
                self.assertAlmostEqual(tiles[child["name"]]["area"] / total_area, share, delta=0.01 + 0.05 * share)
        many = next(c for c in answer["node"]["children"] if c["name"] == "many")
        self.assertGreater(many["changed"], 3 * abs(many["growth"]))
        legend = self.script("return [...document.querySelectorAll('#grew-legend li')].map(li => li.textContent)")
        self.assertEqual(legend[:4], ["Grew", "New", "Shrank", "Removed"])
        timing = self.script("return window.hoardscanner.timing.growth")
        if timing:
            print(f"What grew drawn {timing['ms']:.0f} ms after the click (layout and drawing {timing['layoutMs']:.0f} ms)")
        try:
            for width, height in ((1400, 900), (900, 700), (500, 800)):
                self.browser.set_window_size(width, height)
                time.sleep(0.6)
                facts = self.script("""
                    const box = e => document.getElementById(e).getBoundingClientRect().toJSON();
                    return {w: innerWidth, h: innerHeight, scrollW: document.documentElement.scrollWidth,
                            scrollH: document.documentElement.scrollHeight, map: box('grew-map'),
                            side: document.querySelector('.grew-side').getBoundingClientRect().toJSON(),
                            space: box('grew-space'), back: box('grew-back')};""")
                with self.subTest(size=f"{width}x{height}"):
                    self.assertLessEqual(facts["scrollW"], facts["w"], "nothing scrolls sideways")
                    for control in ("space", "back"):
                        self.assertGreaterEqual(facts[control]["left"], 0, control)
                        self.assertLessEqual(facts[control]["right"], facts["w"], control)
                    if width >= 800:
                        self.assertEqual(facts["scrollH"], facts["h"], "the page itself does not scroll")
                        self.assertLessEqual(facts["side"]["bottom"], facts["h"])
                        self.assertGreater(facts["map"]["height"], facts["h"] * 0.5)
                    else:
                        self.assertGreater(facts["map"]["width"], facts["w"] * 0.9, "full width when stacked")
                        self.assertGreaterEqual(facts["side"]["top"], facts["map"]["bottom"], "the list below")
                self.shot(f"what-grew-{width}x{height}")
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                         {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
            self.browser.set_window_size(1400, 900)
            time.sleep(0.6)
            self.shot("what-grew-dark")
        finally:
            self.browser.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
            self.browser.set_window_size(1440, 900)
            time.sleep(0.6)

    def test_3_drill_down_back_and_the_rest_at_its_true_area(self):
        self.browser.find_element(By.ID, "tab-history").click()
        self.wait_for("the tiles", lambda: len(self.grew_tiles()) > 0)
        self.open_growth_tile("grew")
        self.wait_for("grew/", lambda: self.grew_crumbs() == [self.root, "grew"])
        inside = {t["name"]: (t["change"], t["growth"]) for t in self.grew_tiles()}
        self.assertEqual(inside, {name: (change, growth_of(self.before, self.after, f"grew/{name}"))
                                  for name, change in (("log.bin", "grew"), ("deep", "grew"), ("added", "new"))})
        self.shot("what-grew-drilled")
        self.browser.back()
        self.wait_for("Back", lambda: self.grew_crumbs() == [self.root])
        self.browser.forward()
        self.wait_for("Forward", lambda: self.grew_crumbs() == [self.root, "grew"])
        self.browser.refresh()
        self.wait_for("the folder after a reload", lambda: self.grew_crumbs() == [self.root, "grew"])
        self.assertEqual(self.browser.find_element(By.ID, "tab-history").get_attribute("aria-selected"), "true")
        ActionChains(self.browser).send_keys(Keys.ESCAPE).perform()
        self.wait_for("up by Escape", lambda: self.grew_crumbs() == [self.root])
        # many/: 300 of its folders listed, the rest one tile of the bytes
        # that changed in them.
        self.open_growth_tile("many")
        self.wait_for("many/", lambda: self.grew_crumbs() == [self.root, "many"])
        node = self.grew_node(self.script("return Number(new URLSearchParams(location.hash.slice(1)).get('n'))"))["node"]
        changes = sorted(((abs(growth_of(self.before, self.after, f"many/d{k:03}")), f"d{k:03}")
                          for k in range(MANY_CHANGED)), key=lambda c: (-c[0], c[1]))
        self.assertEqual(node["rest_count"], MANY_CHANGED - 300)
        self.assertEqual(node["rest_changed"], sum(size for size, _ in changes[300:]))
        tiles = self.grew_tiles()
        rest = [t for t in tiles if t["kind"] == "rest"]
        self.assertEqual(len(rest), 1)
        self.assertTrue(rest[0]["text"].startswith(f"… {MANY_CHANGED - 300} more"), rest[0]["text"])
        total_area = sum(t["area"] for t in tiles)
        self.assertAlmostEqual(rest[0]["area"] / total_area, node["rest_changed"] / node["changed"], delta=0.01)
        self.assertEqual(sum(t["size"] for t in tiles), node["changed"], "the tiles add up to what changed")
        self.shot("what-grew-rest")
        self.browser.find_elements(By.CSS_SELECTOR, "#grew-crumbs button")[0].click()
        self.wait_for("the root", lambda: self.grew_crumbs() == [self.root])

    def test_4_the_biggest_changes_list(self):
        self.browser.find_element(By.ID, "tab-history").click()
        self.wait_for("the list", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#changes li"))
        place = self.script("return Object.fromEntries(new URLSearchParams(location.hash.slice(1)));")
        route = self.api(f"api/whatgrew/changes?old={place['a']}&new={place['b']}&n=100")
        rows = self.script("""return [...document.querySelectorAll('#changes li')].map(r => ({
                                growth: r.querySelector('.change-growth').textContent,
                                day: r.querySelector('.change-day').textContent,
                                name: r.querySelector('.hit-name').textContent,
                                path: r.querySelector('.hit-path').textContent}));""")
        label = lambda c: (f"({c['files']} smaller files)" if c["kind"] == "small_files"
                           else c["name"].replace("\n", "\\n") + ("/" if c["kind"] == "dir" else ""))
        expected = [{"growth": growth_text(c["growth"]), "day": growth_text(math.floor(c["per_day"] + 0.5)) + "/day",
                     "name": label(c), "path": c["path"].replace("\n", "\\n")} for c in route["changes"]]
        self.assertEqual(rows, expected)
        self.assertEqual(rows[0]["growth"], growth_text(growth_of(self.before, self.after, "shrank/cache.bin")))
        self.assertIn({"growth": "+1.2 MB", "day": "+171 KB/day", "name": "log.bin", "path": "grew/log.bin"}, rows)
        # A row opens the folder that holds it, the item marked.
        self.script("""[...document.querySelectorAll('#changes li')]
                         .find(r => r.querySelector('.hit-path').textContent === 'grew/deep/inner.bin').click();""")
        self.wait_for("its folder", lambda: self.grew_crumbs() == [self.root, "grew", "deep"])
        self.wait_for("it marked", lambda: self.script(
            "return [...document.querySelectorAll('#grew-map .tile.marked')].map(t => t.dataset.name)") == ["inner.bin"])
        self.shot("what-grew-change-opened")

    def test_5_one_click_to_the_space_view(self):
        self.browser.find_element(By.ID, "tab-history").click()
        self.wait_for("the tiles", lambda: len(self.grew_tiles()) > 0)
        self.browser.find_elements(By.CSS_SELECTOR, "#grew-crumbs button")[0].click()
        self.wait_for("the root", lambda: self.grew_crumbs() == [self.root])
        self.open_growth_tile("grew")
        self.wait_for("grew/", lambda: self.grew_crumbs() == [self.root, "grew"])
        self.browser.find_element(By.ID, "grew-space").click()
        self.wait_for("the Space view", lambda: self.browser.find_element(By.ID, "panel-space").is_displayed()
                      and self.breadcrumb() == [self.root, "grew"])
        self.assertEqual(sorted(t["name"] for t in self.tiles() if t["kind"] != "own"), ["added", "deep", "log.bin"])
        self.shot("what-grew-to-space")
        self.browser.back()
        self.wait_for("Back to What grew", lambda: self.browser.find_element(By.ID, "grew-map").is_displayed()
                      and self.grew_crumbs() == [self.root, "grew"])
        # A file's row: its folder, the file marked.
        self.script("""[...document.querySelectorAll('#changes li')]
                         .find(r => r.querySelector('.hit-path').textContent === 'fresh.iso')
                         .querySelector('button').click();""")
        self.wait_for("its folder in Space", lambda: self.browser.find_element(By.ID, "panel-space").is_displayed()
                      and self.breadcrumb() == [self.root])
        self.wait_for("it marked", lambda: [t.get_attribute("data-name") for t in self.browser.find_elements(
            By.CSS_SELECTOR, "#treemap .tile.marked")] == ["fresh.iso"])
        self.browser.back()
        self.wait_for("What grew again", lambda: self.browser.find_element(By.ID, "grew-map").is_displayed())
        # With another folder's scan in the window, the folder is not there to show.
        field = self.browser.find_element(By.ID, "folder")
        field.clear()
        field.send_keys(self.root + "/same", Keys.ENTER)
        self.wait_for("the other scan", lambda: self.api("api/state")["scan"]["folder"] == self.root + "/same"
                      and self.api("api/state")["scan"]["state"] == "done")
        self.browser.find_element(By.ID, "tab-history").click()
        self.wait_for("What grew", lambda: self.browser.find_element(By.ID, "grew-map").is_displayed())
        self.browser.find_element(By.ID, "grew-space").click()
        self.wait_for("the message", lambda: self.browser.find_element(By.ID, "message").is_displayed())
        self.assertEqual(self.browser.find_element(By.ID, "message-text").text,
                         f"{self.root}/grew is not in the scan the window holds (of {self.root}/same), "
                         "so the Space view cannot show it.")
        self.assertTrue(self.browser.find_element(By.ID, "panel-history").is_displayed())
        self.shot("what-grew-not-in-the-scan")
        self.browser.find_element(By.ID, "message-close").click()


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
        self.browser.find_element(By.ID, "sel-trash").click()
        dialog = self.browser.find_element(By.ID, "confirm-dialog")
        self.wait_for("the confirmation", lambda: dialog.is_displayed())
        self.assertTrue(self.browser.find_element(By.ID, "confirm-title").text.startswith("Move 400 items to the trash?"))
        self.browser.find_element(By.ID, "confirm-ok").click()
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
        self.browser.find_element(By.CSS_SELECTOR, "#denied-list li").click()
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
        self.browser.find_element(By.ID, "message-close").click()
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
        self.browser.find_element(By.ID, "rescan").click()
        self.wait_for("the folder in place again",
                      lambda: self.api("api/state")["scan"]["serial"] == serial + 1
                      and "two.bin" in [t["name"] for t in self.tiles()])
        self.assertEqual(self.breadcrumb()[:2], [self.root, "a"], "the page stays on the folder")
        self.assertEqual(sorted(t["name"] for t in self.tiles() if t["kind"] == "file"), ["one.bin", "two.bin"])
        root = self.api("api/node?id=0&depth=1")["node"]
        self.assertEqual(root["files"], 4)
        self.shot("rescanned-folder")


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
