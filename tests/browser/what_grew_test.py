#!/usr/bin/python3
"""History and What grew between two saved scans, against the sizes of the
tree before and after."""
import datetime
import gzip
import math
import os
import re
import shutil
import subprocess
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page import APP, PageTest, disk_size, size_text, write, main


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
        self.click("tab-history")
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
        self.click("tab-history")
        self.wait_for("the list", lambda: len(self.saved_rows()) == 2)
        self.click("since-last")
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
        self.click("tab-history")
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
        self.click("#grew-crumbs button", By.CSS_SELECTOR)
        self.wait_for("the root", lambda: self.grew_crumbs() == [self.root])

    def test_4_the_biggest_changes_list(self):
        self.click("tab-history")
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
        self.click("tab-history")
        self.wait_for("the tiles", lambda: len(self.grew_tiles()) > 0)
        self.click("#grew-crumbs button", By.CSS_SELECTOR)
        self.wait_for("the root", lambda: self.grew_crumbs() == [self.root])
        self.open_growth_tile("grew")
        self.wait_for("grew/", lambda: self.grew_crumbs() == [self.root, "grew"])
        self.click("grew-space")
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
        self.click("tab-history")
        self.wait_for("What grew", lambda: self.browser.find_element(By.ID, "grew-map").is_displayed())
        self.click("grew-space")
        self.wait_for("the message", lambda: self.browser.find_element(By.ID, "message").is_displayed())
        self.assertEqual(self.browser.find_element(By.ID, "message-text").text,
                         f"{self.root}/grew is not in the scan the window holds (of {self.root}/same), "
                         "so the Space view cannot show it.")
        self.assertTrue(self.browser.find_element(By.ID, "panel-history").is_displayed())
        self.shot("what-grew-not-in-the-scan")
        self.click("message-close")


if __name__ == "__main__":
    main()
