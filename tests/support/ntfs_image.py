#!/usr/bin/env python3
"""Makes NTFS images in files and writes down what ntfs-3g says of them.

    ntfs_image.py FOLDER [--files N]

mkntfs formats FOLDER/volume.img, the ntfs-3g FUSE mount fills it with about
N files (folders, long and Unicode names, short names, hard links with one
file of 120 of them, sparse, compressed, named streams, junctions and
symbolic-link reparse points, a folder with a large index), and the mount,
opened again read-only after the first one is written out, is walked into
FOLDER/oracle.tsv: one line per entry in the order the mount lists them,
folders breadth first:

    path  kind(d|f|r)  record  links  size  blocks  attributes  reparse-tag  short-name(0|1)

Entries ntfs-3g cannot resolve (reparse points leading off the volume) are
kind r, with the tag this script wrote.

A second, small image of 32 MiB, FOLDER/small.img, holds a few hundred
files for the tests that damage one field at a time (FOLDER/small.tsv is
its oracle), and files of Windows' own kinds that ntfs-3g can write but not
read: a file the system compressed (its data a hole, a stream of its own
holding it, and its reparse tag), a deduplicated file, cloud placeholders,
and a folder "$Deleted" for the tests to move below $Extend. FOLDER/kinds.tsv
says of each what Windows reports:

    path  tag  length  size-on-disk

FOLDER/space.tsv gives each image's used bytes as its mount reports them
(total less free clusters). Needs root, /dev/fuse, mkntfs and ntfs-3g;
without them FOLDER/skipped.txt says why, and the status is 0.
"""
import os
import shutil
import struct
import subprocess
import sys
import time

TAG_MOUNT_POINT = 0xA0000003
TAG_SYMLINK = 0xA000000C


def skip(folder, reason):
    with open(os.path.join(folder, "skipped.txt"), "w") as f:
        f.write(reason + "\n")
    print("NTFS image skipped: " + reason)
    sys.exit(0)


def reparse_link(tag, target, flags=None):
    sub = ("\\??\\" + target).encode("utf-16-le") if flags is None else target.encode("utf-16-le")
    shown = target.encode("utf-16-le")
    head = struct.pack("<HHHH", 0, len(sub), len(sub) + 2, len(shown))
    if flags is not None:
        head += struct.pack("<I", flags)
    body = head + sub + b"\0\0" + shown + b"\0\0"
    return struct.pack("<IHH", tag, len(body), 0) + body


def write(path, size, fill=b"x"):
    with open(path, "wb") as f:
        if size:
            f.write((fill * (size // len(fill) + 1))[:size])


def fill(root, files):
    """Fills the mounted volume; gives {path: tag} of the reparse points."""
    tags = {}
    made = 0

    def mk(*parts):
        path = os.path.join(root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    # Names: long, Unicode (a surrogate pair too), differing only in case.
    names = mk("names")
    for name in ["a" * 255, "caf\u00e9.txt", "\u65e5\u672c\u8a9e.doc", "smile \U0001F600.png",
                 "\u03a9mega", "Case", "case", "CASE.txt", "with space .txt", "dot.dot.dot",
                 "[brackets] & {braces}", "Zeta", "alpha", "_under", "0digit", "\u00c9cole", "ecole"]:
        write(os.path.join(names, name), 1000 + 37 * len(name))
        made += 1
    # Short names beside long ones.
    for long_name, short in [("Long File Name Number One.txt", "LONGFI~1.TXT"),
                             ("Another Long Name.data", "ANOTHE~1.DAT")]:
        path = os.path.join(names, long_name)
        write(path, 5000)
        os.setxattr(path, "system.ntfs_dos_name", short.encode())
        made += 1
    folder = mk("names", "Folder With A Long Name")
    os.setxattr(folder, "system.ntfs_dos_name", b"FOLDER~1")
    write(os.path.join(folder, "inside.bin"), 40000)
    made += 1

    # Hard links: 120 names of one file force an attribute list and
    # extension records; another file has two.
    links = mk("links")
    original = os.path.join(links, "original.bin")
    write(original, 50000)
    made += 1
    for i in range(120):
        sub = mk("links", "ab"[i % 2])
        os.link(original, os.path.join(sub, "link-%03d-with-a-rather-long-name-to-fill-the-record.bin" % i))
        made += 1
    write(os.path.join(links, "pair-1"), 9000)
    os.link(os.path.join(links, "pair-1"), os.path.join(links, "pair-2"))
    made += 2

    # Sparse files: data at a few places, holes between.
    sparse = mk("sparse")
    with open(os.path.join(sparse, "hole.bin"), "wb") as f:
        f.seek(5_000_000)
        f.write(b"tail" * 3)
    with open(os.path.join(sparse, "holes.bin"), "wb") as f:
        for at in (0, 3_000_000, 9_000_000):
            f.seek(at)
            f.write(b"z" * 70000)
    made += 2

    # Compressed files: the folder's flag makes new files compressed.
    compressed = mk("compressed")
    os.setxattr(compressed, "system.ntfs_attrib", struct.pack("<I", 0x810))
    write(os.path.join(compressed, "zeros.bin"), 100000, b"\0")
    write(os.path.join(compressed, "text.txt"), 60000, b"the same words again and again ")
    write(os.path.join(compressed, "noise.bin"), 30000, bytes(range(256)) * 7 + bytes(range(1, 256, 3)))
    write(os.path.join(compressed, "tiny.txt"), 300)
    made += 4

    # A named stream does not count toward its file.
    streams = mk("streams")
    path = os.path.join(streams, "with-stream.txt")
    write(path, 1000)
    os.setxattr(path, "user.notes", b"n" * 20000)
    made += 1

    # Reparse points: links to skip, and one of no link kind to count.
    reparse = mk("reparse")
    junction = mk("reparse", "junction")
    os.setxattr(junction, "system.ntfs_reparse_data", reparse_link(TAG_MOUNT_POINT, "C:\\Windows"))
    tags["reparse/junction"] = TAG_MOUNT_POINT
    link = os.path.join(reparse, "file-link")
    write(link, 0)
    os.setxattr(link, "system.ntfs_reparse_data", reparse_link(TAG_SYMLINK, "..\\links\\original.bin", 1))
    tags["reparse/file-link"] = TAG_SYMLINK
    folder_link = mk("reparse", "folder-link")
    os.setxattr(folder_link, "system.ntfs_reparse_data", reparse_link(TAG_SYMLINK, "D:\\data", 0))
    tags["reparse/folder-link"] = TAG_SYMLINK
    write(os.path.join(reparse, "plain.bin"), 8000)
    made += 1

    mk("empty")
    deep = mk(*(["deep"] + ["level-%02d" % i for i in range(30)]))
    write(os.path.join(deep, "bottom.bin"), 45000)
    made += 1

    # A folder whose index spills over many index blocks.
    big = mk("big-index")
    count = min(3000, max(100, files // 3))
    for i in range(count):
        write(os.path.join(big, "entry %05d %s.dat" % (i, "x" * (i % 40))), (i * 131) % 2500)
    made += count

    # The rest in folders of about 240 files, of sizes around the rules' edges.
    sizes = [0, 1, 100, 700, 701, 1500, 4096, 4097, 2000, 3000, 600, 12000]
    folder_index = 0
    while made < files:
        folder = mk("bulk", "d%04d" % (folder_index // 20), "f%02d" % (folder_index % 20))
        for i in range(min(240, files - made)):
            size = sizes[i % len(sizes)] if i % 25 else 33000 + 1000 * (i % 70)
            write(os.path.join(folder, "file-%04d.bin" % i), size)
            made += 1
        folder_index += 1
    return tags


TAG_SYSTEM_COMPRESSED = 0x80000017
TAG_DEDUP = 0x80000013
TAG_CLOUD = 0x9000001A
ATTRIBUTE_OFFLINE = 0x1000


def reparse_blob(tag, body):
    return struct.pack("<IHH", tag, len(body), 0) + body


def fill_small(root, cluster):
    """Fills the small image; gives {path: tag} and the lines of kinds.tsv."""
    tags, kinds = {}, []

    def mk(*parts):
        path = os.path.join(root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    names = mk("names")
    for i, name in enumerate(["alpha", "Zeta", "caf\u00e9.txt", "smile \U0001F600.png", "Case", "case"]):
        write(os.path.join(names, name), 3000 + 100 * i)
    path = os.path.join(names, "Long File Name Number One.txt")
    write(path, 5000)
    os.setxattr(path, "system.ntfs_dos_name", b"LONGFI~1.TXT")
    links = mk("links")
    original = os.path.join(links, "original.bin")
    write(original, 50000)
    for i in range(120):
        os.link(original, os.path.join(links, "link-%03d-with-a-rather-long-name-to-fill-the-record.bin" % i))
    compressed = mk("compressed")
    os.setxattr(compressed, "system.ntfs_attrib", struct.pack("<I", 0x810))
    write(os.path.join(compressed, "text.txt"), 60000, b"the same words again and again ")
    with open(os.path.join(mk("sparse"), "holes.bin"), "wb") as f:
        for at in (0, 3_000_000):
            f.seek(at)
            f.write(b"z" * 70000)
    for d in range(4):
        for i in range(100):
            write(os.path.join(mk("plain", "d%d" % d), "file-%03d.bin" % i), 1000 + 97 * i)

    # Windows' own kinds: ntfs-3g writes their attributes as given.
    kinds_folder = mk("windows")
    system = os.path.join(kinds_folder, "kernel.dll")
    with open(system, "wb") as f:
        f.truncate(300000)
    os.setxattr(system, "user.WofCompressedData", bytes(range(256)) * 160)
    os.setxattr(system, "system.ntfs_reparse_data",
                reparse_blob(TAG_SYSTEM_COMPRESSED, struct.pack("<IIII", 1, 2, 1, 1)))
    kinds.append(("windows/kernel.dll", TAG_SYSTEM_COMPRESSED, 300000, (40960 + cluster - 1) // cluster * cluster))
    dedup = os.path.join(kinds_folder, "dedup.bin")
    with open(dedup, "wb") as f:
        f.truncate(500000)
    os.setxattr(dedup, "system.ntfs_reparse_data", reparse_blob(TAG_DEDUP, b"\1" * 40))
    kinds.append(("windows/dedup.bin", TAG_DEDUP, 500000, 0))
    placeholder = os.path.join(kinds_folder, "placeholder.txt")
    with open(placeholder, "wb") as f:
        f.truncate(123456)
    # Reparse data too large for its record, as a cloud provider's often is.
    os.setxattr(placeholder, "system.ntfs_reparse_data", reparse_blob(TAG_CLOUD, b"\2" * 600))
    attrib = struct.unpack("<I", os.getxattr(placeholder, "system.ntfs_attrib"))[0]
    os.setxattr(placeholder, "system.ntfs_attrib", struct.pack("<I", attrib | ATTRIBUTE_OFFLINE))
    kinds.append(("windows/placeholder.txt", TAG_CLOUD, 123456, 0))
    partial = os.path.join(kinds_folder, "partial.txt")
    with open(partial, "wb") as f:
        f.seek(200000)
        f.write(b"p" * 20000)
        f.truncate(400000)
    held = os.lstat(partial).st_blocks * 512
    os.setxattr(partial, "system.ntfs_reparse_data", reparse_blob(TAG_CLOUD | 0x7000, b"\3" * 40))
    kinds.append(("windows/partial.txt", TAG_CLOUD | 0x7000, 400000, held))
    deleted = mk("$Deleted")
    write(os.path.join(deleted, "00000000000000000005000000001A2B"), 30000)
    return tags, kinds


def dump(root, tags, out):
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        queue = [""]
        while queue:
            rel = queue.pop(0)
            with os.scandir(os.path.join(root, rel) if rel else root) as it:
                entries = list(it)
            for e in entries:
                path = rel + "/" + e.name if rel else e.name
                full = os.path.join(root, path)
                tag = 0
                try:
                    tag = struct.unpack("<I", os.getxattr(full, "system.ntfs_reparse_data", follow_symlinks=False)[:4])[0]
                except OSError:
                    pass
                try:
                    st = os.lstat(full)
                    attrib = struct.unpack("<I", os.getxattr(full, "system.ntfs_attrib", follow_symlinks=False))[0]
                except OSError:
                    f.write("%s\tr\t%d\t-1\t-1\t-1\t-1\t%x\t0\n" % (path, e.inode(), tags.get(path, tag)))
                    continue
                kind = "d" if attrib & 0x10 else "f"
                try:
                    short = 1 if os.getxattr(full, "system.ntfs_dos_name", follow_symlinks=False) else 0
                except OSError:
                    short = 0
                f.write("%s\t%s\t%d\t%d\t%d\t%d\t%x\t%x\t%d\n" % (path, kind, st.st_ino, st.st_nlink, st.st_size,
                                                                  st.st_blocks, attrib, tag, short))
                if kind == "d" and not tag:
                    queue.append(path)


def used_bytes(mount):
    s = os.statvfs(mount)
    return (s.f_blocks - s.f_bfree) * s.f_frsize


def unmount(mount):
    """Unmounts, waiting out a mount that is busy for a moment (FUSE may
    still be closing the last files when many tests run at once)."""
    for _ in range(50):
        if subprocess.run(["umount", mount], stderr=subprocess.DEVNULL).returncode == 0:
            return
        time.sleep(0.1)
    subprocess.run(["umount", mount], check=True)


def make_image(tools, folder, name, size_mib, fill_with):
    """Formats and fills one image; gives what the filler gave and the
    image's used bytes, with its oracle written to FOLDER/name.tsv."""
    image = os.path.join(folder, name + ".img")
    mount = os.path.join(folder, "mnt")
    # A run killed while the image was mounted leaves the mount behind.
    if os.path.ismount(mount):
        subprocess.run(["umount", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.makedirs(mount, exist_ok=True)
    with open(image, "wb") as f:
        f.truncate(size_mib * 1024 * 1024)
    subprocess.run([tools["mkntfs"], "-F", "-f", "-q", "-L", "hsc-test", image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mounted = subprocess.run([tools["ntfs-3g"], image, mount], capture_output=True, text=True)
    if mounted.returncode != 0:
        os.rmdir(mount)
        skip(folder, "ntfs-3g cannot mount the image here: " + (mounted.stderr.strip() or "status %d" % mounted.returncode))
    with open(image, "rb") as f:
        boot = f.read(512)
    cluster = struct.unpack("<H", boot[0x0B:0x0D])[0] * boot[0x0D]
    try:
        made = fill_with(mount, cluster)
    finally:
        unmount(mount)
    subprocess.run([tools["ntfs-3g"], "-o", "ro", image, mount], check=True)
    try:
        dump(mount, made[0], os.path.join(folder, name + ".tsv"))
        used = used_bytes(mount)
    finally:
        unmount(mount)
    os.rmdir(mount)
    return made, used


def main():
    folder = sys.argv[1]
    files = int(sys.argv[3]) if len(sys.argv) > 3 and sys.argv[2] == "--files" else 10000
    os.makedirs(folder, exist_ok=True)
    for name in ("volume.img", "oracle.tsv", "skipped.txt", "small.img", "small.tsv", "kinds.tsv", "space.tsv"):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    if os.geteuid() != 0:
        skip(folder, "needs root to mount the image through FUSE")
    if not os.path.exists("/dev/fuse"):
        skip(folder, "no /dev/fuse")
    tools = {}
    for tool in ("mkntfs", "ntfs-3g", "ntfsinfo"):
        tools[tool] = shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin:/usr/bin:/bin")
        if tools[tool] is None:
            skip(folder, "no %s (Debian package ntfs-3g)" % tool)
    start = time.time()
    _, used = make_image(tools, folder, "volume", max(256, files // 50 + 128), lambda mount, _: (fill(mount, files),))
    os.rename(os.path.join(folder, "volume.tsv"), os.path.join(folder, "oracle.tsv"))
    image = os.path.join(folder, "volume.img")
    (_, kinds), small_used = make_image(tools, folder, "small", 32, fill_small)
    with open(os.path.join(folder, "kinds.tsv"), "w", encoding="utf-8", newline="\n") as f:
        for path, tag, length, on_disk in kinds:
            f.write("%s\t%x\t%d\t%d\n" % (path, tag, length, on_disk))
    with open(os.path.join(folder, "space.tsv"), "w", newline="\n") as f:
        f.write("volume.img\t%d\nsmall.img\t%d\n" % (used, small_used))
    # ntfsinfo sees the records themselves: the file with 120 names must
    # have had its names spread over extension records.
    info = subprocess.run([tools["ntfsinfo"], "-F", "/links/original.bin", image], check=True,
                          capture_output=True, text=True).stdout
    if "$ATTRIBUTE_LIST" not in info:
        sys.exit("ntfsinfo shows no attribute list for /links/original.bin")
    info = subprocess.run([tools["ntfsinfo"], "-F", "/names/Long File Name Number One.txt", image], check=True,
                          capture_output=True, text=True).stdout
    if "Namespace:\t\t DOS" not in info:
        sys.exit("ntfsinfo shows no short name for /names/Long File Name Number One.txt")
    print("NTFS images of %d files and a small one made in %.1f s" % (files, time.time() - start))


if __name__ == "__main__":
    main()
