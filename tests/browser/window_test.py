#!/usr/bin/python3
"""The window in a real browser: headless Chromium driven by Selenium.

Starts hoardscanner-app with --no-browser on a fixture tree, opens the
address, and checks what a person would see: the first level of the treemap
against the tree (names, and areas in proportion to sizes), the list of the
largest items against the text tree of `hoardscanner scan`, drilling into a
folder and back, and the duplicates tab against groups found here by reading
every file. Saves a screenshot of each view in the output folder.

    window_test.py <hoardscanner-app> <hoardscanner> <output folder>
"""
import collections
import hashlib
import http.client
import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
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
    for i in range(70):
        write(f"{root}/documents/note-{i:02}.txt", 3000 + 50 * i, f"note{i}")
    write(f"{root}/documents/report.pdf", 400_000, "report")
    write(f"{root}/archive.tar", 900_000, "archive")


def files_by_content(root):
    groups = collections.defaultdict(list)
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                groups[(os.path.getsize(path), hashlib.sha256(f.read()).hexdigest())].append(path)
    found = [(size, sorted(paths)) for (size, _), paths in groups.items() if len(paths) > 1 and size > 0]
    return sorted(found, key=lambda g: (-g[0] * (len(g[1]) - 1), -g[0], g[1]))


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.root = os.path.join(cls.tmp.name, "fixture")
        make_fixture(cls.root)
        cls.app = subprocess.Popen([APP, cls.root, "--no-browser"], stdout=subprocess.PIPE, text=True)
        cls.address = cls.app.stdout.readline().strip()
        cls.app.stdout.close()
        cls.port = int(cls.address.split(":")[2].split("/")[0])
        cls.secret_path = "/" + cls.address.split("/", 3)[3]
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1440,900", "--hide-scrollbars",
                     f"--user-data-dir={cls.tmp.name}/profile"):
            options.add_argument(flag)
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.get(cls.address)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
        finally:
            if cls.app.poll() is None:
                cls.app.kill()
            cls.app.wait()
            cls.tmp.cleanup()

    def api(self, route):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        connection.request("GET", self.secret_path + route)
        try:
            return json.loads(connection.getresponse().read())
        finally:
            connection.close()

    def wait_for(self, what, condition):
        try:
            return WebDriverWait(self.browser, WAIT, poll_frequency=0.1).until(lambda b: condition())
        except Exception:
            self.browser.save_screenshot(f"{OUT}/failed-{what}.png")
            raise AssertionError(f"timed out waiting for {what}")

    def tiles(self, depth=1):
        return self.browser.execute_script(
            """return [...document.querySelectorAll('#treemap .tile[data-depth="' + arguments[0] + '"]')].map(t => {
                 const r = t.getBoundingClientRect();
                 return {name: t.dataset.name, size: Number(t.dataset.size), area: r.width * r.height};
               });""", depth)

    def assert_tiles_match(self, node):
        tiles = self.tiles()
        children = [c for c in node["children"] if c["size"] > 0]
        self.assertEqual(sorted(t["name"] for t in tiles), sorted(c["name"] for c in children))
        total_area = sum(t["area"] for t in tiles)
        total_size = sum(c["size"] for c in children)
        for tile in tiles:
            share_area = tile["area"] / total_area
            share_size = tile["size"] / total_size
            # Padding and whole pixels take a little from each tile.
            self.assertAlmostEqual(share_area, share_size, delta=0.01 + 0.05 * share_size, msg=tile["name"])

    def breadcrumb(self):
        return self.browser.execute_script(
            "return [...document.querySelectorAll('#crumbs button')].map(b => b.textContent);")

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
        rows = [[c.text for c in r.find_elements(By.TAG_NAME, "td")]
                for r in self.browser.find_elements(By.CSS_SELECTOR, "#largest tbody tr")]
        text = subprocess.run([PROGRAM, "scan", self.root, "-n", "0"], capture_output=True, text=True,
                              check=True).stdout
        lines = text.split("\n\n", 1)[1].splitlines()
        expected = [[line[:9].strip(), line[10:15].strip(), line[17:]] for line in lines]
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
        self.wait_for("its tiles", lambda: sorted(t["name"] for t in self.tiles()) == ["holiday copy.mkv", "old"])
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
        summary = self.browser.find_element(By.ID, "dupes-summary").text
        self.assertEqual(summary, "2 groups of equal files, 5 files, 4.4 MB to reclaim")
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
    os.makedirs(OUT, exist_ok=True)
    result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
