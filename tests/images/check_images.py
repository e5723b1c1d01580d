#!/usr/bin/env python3
"""Checks the rendered images and icons of a build tree.

check_images.py MANIFEST IMAGES_DIR ICONS_DIR SOURCE_ROOT [PROGRAM.exe=ICON_ID,ICON_ID... ...]

- every image of the manifest exists at its natural size, its @2x twin at twice that size, and
  both have real content: some, but not all, of the picture is drawn, in more than one colour,
  and the two renderings cover about the same share of their area;
- every PNG name that the programs' sources spell out (".\\Images\\Next.png", "images/ok.png",
  "images\\animation\\anim%.4d.png") is in the manifest, so none is missing at run time;
- every program icon holds 16, 32, 48 and 256 pixel images with content;
- every program given holds those icon groups, each with the four sizes, and finds the images as
  Images/ beside it.
Exits 1 with one line per fault; prints what it checked."""
import pathlib
import re
import struct
import sys
import zlib

ICON_NAMES = ["Kavendor", "tray_problems", "tray_ok", "Kavendor_noapp", "Velmora_Update3"]
ICON_SIZES = {16, 32, 48, 256}
SOURCE_DIRS = ["app", "ui", "uikit", "noapp", "update", "framework"]
ANIMATION_FRAMES = 38


def decode_png(data: bytes):
    """(width, height, list of RGBA tuples) of an 8-bit, non-interlaced PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {6: 4, 2: 3, 4: 2, 0: 1}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"unsupported PNG form (depth {depth}, colour type {colour})")
    raw = zlib.decompress(idat)
    stride = width * channels
    pixels, prior = [], bytearray(stride)
    for y in range(height):
        at = y * (stride + 1)
        kind, row = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        for i in range(stride):
            a = row[i - channels] if i >= channels else 0
            b = prior[i]
            c = prior[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prior = row
        for x in range(width):
            s = row[x * channels:(x + 1) * channels]
            if channels == 4:
                pixels.append(tuple(s))
            elif channels == 3:
                pixels.append((s[0], s[1], s[2], 255))
            elif channels == 2:
                pixels.append((s[0], s[0], s[0], s[1]))
            else:
                pixels.append((s[0], s[0], s[0], 255))
    return width, height, pixels


def content_faults(pixels, what):
    """Faults of a picture that is blank, transparent, or one flat colour."""
    drawn = [p for p in pixels if p[3] > 16]
    coverage = len(drawn) / len(pixels)
    faults = []
    if coverage < 0.02:
        faults.append(f"{what}: nearly transparent ({coverage:.1%} of its pixels drawn)")
    # White glyphs on a translucent white plate are one colour at two opacities: count both.
    shades = {(p[0] >> 3, p[1] >> 3, p[2] >> 3, p[3] >> 4) for p in drawn}
    if len(shades) < 2:
        faults.append(f"{what}: one flat colour")
    return faults, coverage


def check_images(manifest, images):
    faults, names, checked = [], set(), 0
    for line in manifest.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        path, width, height = line.split()
        width, height = int(width), int(height)
        names.add(path.lower())
        coverages = []
        for suffix, scale in (("", 1), ("@2x", 2)):
            file = images / f"{path}{suffix}.png"
            if not file.is_file():
                faults.append(f"{file}: missing")
                continue
            w, h, pixels = decode_png(file.read_bytes())
            if (w, h) != (width * scale, height * scale):
                faults.append(f"{file}: {w} x {h}, expected {width * scale} x {height * scale}")
            found, coverage = content_faults(pixels, str(file))
            faults += found
            coverages.append(coverage)
            checked += 1
        if len(coverages) == 2 and abs(coverages[0] - coverages[1]) > 0.12:
            faults.append(f"{path}: 1x and 2x renderings differ in coverage "
                          f"({coverages[0]:.0%} against {coverages[1]:.0%})")
    return faults, names, checked


def names_in_sources(root):
    """The image names (relative to the Images folder, lower case) spelt out in program sources."""
    literal = re.compile(r'L?"([^"\n]*?\.png)"', re.IGNORECASE)
    found = {}
    for folder in SOURCE_DIRS:
        for file in sorted((root / folder).rglob("*")) if (root / folder).is_dir() else []:
            if file.suffix.lower() not in (".cpp", ".h", ".rc"):
                continue
            for match in literal.finditer(file.read_text(encoding="utf-8", errors="replace")):
                name = match.group(1).replace("\\\\", "/").replace("\\", "/").lower()
                name = re.sub(r"^(\./|/)+", "", name)
                if not name.startswith("images/"):
                    continue  # a name built elsewhere, or a file that is not a skin image
                name = name[len("images/"):-len(".png")]
                if "%" in name:
                    for n in range(1, ANIMATION_FRAMES + 1):
                        found.setdefault(re.sub(r"%\.?0?4d", f"{n:04d}", name), file)
                else:
                    found.setdefault(name, file)
    return found


def check_icon(file):
    faults = []
    if not file.is_file():
        return [f"{file}: missing"]
    data = file.read_bytes()
    reserved, kind, count = struct.unpack("<HHH", data[:6])
    if reserved != 0 or kind != 1:
        return [f"{file}: not an icon file"]
    sizes = set()
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack("<BBBBHHII", data[6 + 16 * i:22 + 16 * i])
        w, h = w or 256, h or 256
        sizes.add(w)
        payload = data[offset:offset + size]
        if payload[:8] == b"\x89PNG\r\n\x1a\n":
            pw, ph, pixels = decode_png(payload)
        else:  # a bottom-up 32-bit BGRA bitmap after its 40-byte header, then the AND mask
            header_size, pw, ph2, _, bits = struct.unpack("<IiiHH", payload[:16])
            ph = ph2 // 2
            if bits != 32:
                faults.append(f"{file}: the {w} x {h} image has {bits} bits per pixel, not 32")
                continue
            body = payload[header_size:header_size + pw * ph * 4]
            pixels = [(body[j + 2], body[j + 1], body[j], body[j + 3]) for j in range(0, len(body), 4)]
        if (pw, ph) != (w, h):
            faults.append(f"{file}: directory says {w} x {h}, image is {pw} x {ph}")
        faults += content_faults(pixels, f"{file} ({w} x {h})")[0]
    if sizes != ICON_SIZES:
        faults.append(f"{file}: sizes {sorted(sizes)}, expected {sorted(ICON_SIZES)}")
    return faults


def resource_icon_groups(exe):
    """{group icon id: set of widths} of a PE file's RT_GROUP_ICON resources."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i)
             for i in range(sections)]

    def offset(rva):
        for vsize, vaddr, rawsize, rawptr in table:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rva - vaddr + rawptr
        raise ValueError(f"address {rva:#x} lies in no section")

    base = offset(resource_rva)

    def entries(at):
        named, ids = struct.unpack_from("<12xHH", data, base + at)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield name, target

    groups = {}
    for kind, kind_dir in entries(0):
        if kind != 14 or not kind_dir & 0x80000000:
            continue
        for group, group_dir in entries(kind_dir & 0x7FFFFFFF):
            for _, leaf in entries(group_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                at = offset(rva)
                count = struct.unpack_from("<4xH", data, at)[0]
                groups[group] = {data[at + 6 + 14 * i] or 256 for i in range(count)}
    return groups


def check_program(entry):
    exe, _, ids = entry.partition("=")
    exe = pathlib.Path(exe)
    if not exe.is_file():
        return [f"{exe}: missing"]
    faults = []
    groups = resource_icon_groups(exe)
    for icon_id in (int(i) for i in ids.split(",") if i):
        if icon_id not in groups:
            faults.append(f"{exe}: no icon {icon_id} (it has {sorted(groups)})")
        elif groups[icon_id] != ICON_SIZES:
            faults.append(f"{exe}: icon {icon_id} has sizes {sorted(groups[icon_id])}")
    if not (exe.parent / "Images" / "ok.png").is_file():
        faults.append(f"{exe.parent}: no Images folder beside the program")
    return faults


def main():
    manifest, images, icons, root = (pathlib.Path(a) for a in sys.argv[1:5])
    faults, names, checked = check_images(manifest, images)
    if checked == 0:
        faults.append(f"{manifest}: no images checked")
    used = names_in_sources(root)
    for name, file in sorted(used.items()):
        if name not in names:
            faults.append(f"{file} loads images/{name}.png, which no drawing provides")
    for icon in ICON_NAMES:
        faults += check_icon(icons / f"{icon}.ico")
    programs = sys.argv[5:]
    for program in programs:
        faults += check_program(program)
    print(f"checked {checked} renderings of {len(names)} images, {len(used)} image names in the "
          f"sources, {len(ICON_NAMES)} icons, {len(programs)} programs")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
