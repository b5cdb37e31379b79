"""What the browser tests of the window share: the program started with
--no-browser on a fixture tree, headless Chromium driven by Selenium on its
address, and the helpers that read the page as a person would see it. Each
*_test.py beside it is run on its own, as

    <name>_test.py <hoardscanner-app> <hoardscanner> <output folder>

and saves a screenshot of each view it checks in the output folder.
"""
import collections
import hashlib
import http.client
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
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
    # A shell script that stands in for the agent beside a copy of the
    # program; "$AGENT" is the real one.
    stand_in = None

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
        app = APP
        if cls.stand_in is not None:
            folder = os.path.join(cls.tmp.name, "program")
            os.makedirs(folder)
            app = shutil.copy2(APP, folder)
            agent = os.path.join(folder, "hoardscanner")
            with open(agent, "w") as f:
                f.write(f"#!/bin/sh\nAGENT={shlex.quote(PROGRAM)}\n{cls.stand_in}")
            os.chmod(agent, 0o755)
        command = [app, cls.root, "--no-browser"] + cls.args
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

    def click(self, value, by=By.ID):
        """Clicks the first element of that id (or selector), found afresh if
        it was drawn again between being found and being clicked."""
        def found_and_clicked():
            self.browser.find_element(by, value).click()
            return True
        self.wait_for(f"a click on {value}", found_and_clicked)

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


def disk_size(path):
    return os.lstat(path).st_blocks * 512



def size_text(size):
    """A size as the page writes it (ties aside, which these fixtures never meet)."""
    if size < 1000:
        return f"{size} B"
    value, unit = size / 1000, 0
    while value >= 1000 and unit < 4:
        value, unit = value / 1000, unit + 1
    return f"{value:.{0 if value >= 100 else 1}f} {['KB', 'MB', 'GB', 'TB', 'PB'][unit]}"


def main():
    """Runs the test classes of the module run as a script."""
    os.makedirs(OUT, exist_ok=True)
    result = unittest.main(module="__main__", argv=sys.argv[:1], verbosity=2, exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)
