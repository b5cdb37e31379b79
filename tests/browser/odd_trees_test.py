#!/usr/bin/python3
"""Odd trees: a very deep chain, names that would mislead, a long folder;
the keyboard, history, kinds, layouts and the dark scheme."""
import os
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import PageTest, disk_size, write, main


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
        self.click("sel-clear")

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
        self.click("#found li", By.CSS_SELECTOR)
        self.wait_for("its folder", lambda: self.breadcrumb() == [self.root, "many"])
        self.wait_for("it marked", lambda: [m.get_attribute("data-name") for m in
                                            self.browser.find_elements(By.CSS_SELECTOR, "#treemap .tile.marked")] == ["sub040"])
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        self.wait_for("the hits gone", lambda: not self.browser.find_element(By.ID, "side-found").is_displayed())

    def test_largest_files_and_kinds(self):
        self.open_root()
        self.click("list-files")
        self.wait_for("the largest files", lambda: self.browser.find_elements(By.CSS_SELECTOR, "#biggest-files li"))
        shown = self.script("return [...document.querySelectorAll('#biggest-files .hit-name')].map(e => e.textContent)")
        self.assertEqual(shown[:3], ["file119.log", "file118.log", "file117.log"])
        self.assertIn(LONG_NAME, shown)
        self.assertIn("photo\\u202Egpj.exe", shown)
        self.click("list-kinds")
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
        self.click("colour-kinds")
        self.wait_for("colours by kind", lambda: "coloured by kind" in self.browser.find_element(By.ID, "legend").text)
        self.shot("kinds")
        self.click("colour-kinds")
        self.click("list-folder")

    def test_find_at_the_bottom_of_a_deep_chain(self):
        self.open_root()
        field = self.browser.find_element(By.ID, "find")
        field.send_keys("TWIN-?")
        self.wait_for("the two", lambda: self.browser.find_element(By.ID, "found-summary").text
                      == "2 files match.")
        self.click("#found li", By.CSS_SELECTOR)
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
        self.click("tab-dupes")
        self.click("find-dupes")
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


# The longest way a scan of a volume's root can go, in the agent's words.
WAY = "walked the folders: a file the system compressed without the stream that holds it, record 4294967294"


class ScanWayTest(PageTest):
    """The card of a scan of a volume's root says which way the scan goes."""
    make = staticmethod(lambda root: write(f"{root}/one.bin", 100_000, "one"))
    # The agent of the scan says its way and some progress, then waits for
    # the test's word (a file named go beside it) before it reads the folder.
    stand_in = f"""
if [ "$1" = --agent ] && [ "$2" = entries ]; then
  printf 'W\\t%s\\nP\\t12345\\t6789000\\t0\\n' '{WAY}'
  n=0
  while [ ! -e "$(dirname "$0")/go" ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n + 1)); done
fi
exec "$AGENT" "$@"
"""

    def test_the_card_says_how_at_every_size(self):
        self.wait_for("the way of the scan", lambda: self.script(
            "return document.getElementById('scan-way').textContent;") == WAY)
        try:
            for width, height in ((1440, 900), (1280, 800), (500, 800)):
                self.browser.set_window_size(width, height)
                facts = self.script("""
                    const fact = document.getElementById('scan-way-fact');
                    const card = document.getElementById('scanning').getBoundingClientRect();
                    const line = document.getElementById('scan-way');
                    return {shown: fact.checkVisibility(), label: fact.querySelector('dt').textContent,
                            w: innerWidth, scrollW: document.documentElement.scrollWidth,
                            card: card.toJSON(), line: line.getBoundingClientRect().toJSON(),
                            lineScroll: line.scrollWidth, lineWidth: line.clientWidth};""")
                with self.subTest(size=f"{width}x{height}"):
                    self.assertTrue(facts["shown"])
                    self.assertEqual(facts["label"], "How")
                    self.assertLessEqual(facts["scrollW"], facts["w"], "nothing scrolls sideways")
                    self.assertLessEqual(facts["lineScroll"], facts["lineWidth"], "the words wrap in their line")
                    self.assertGreaterEqual(facts["line"]["left"], facts["card"]["left"])
                    self.assertLessEqual(facts["line"]["right"], facts["card"]["right"])
                    self.shot(f"scan-way-{width}x{height}")
        finally:
            self.browser.set_window_size(1440, 900)
            open(os.path.join(self.tmp.name, "program", "go"), "w").close()
        self.wait_for("the treemap", lambda: len(self.tiles()) > 0)
        self.assertEqual(self.api("api/state")["scan"]["way"], WAY, "the finished scan keeps its way")


if __name__ == "__main__":
    main()
