#!/usr/bin/env python3
"""Writes the frames of the scanning animation from one parametrised drawing.

make-frames.py TEMPLATE OUTDIR COUNT writes OUTDIR/anim0001.svg .. animCOUNT.svg: the lens circles
once over the file in COUNT frames, the scan band runs down and back, the badge pulses."""
import math
import pathlib
import sys


def frame(template: str, index: int, count: int) -> str:
    t = index / count
    angle = 2 * math.pi * t
    lens_x = 30 + 8 * math.cos(angle)
    lens_y = 30 + 9 * math.sin(angle)
    # The handle points away from the page centre, down and to the right.
    hx, hy = lens_x + 6.4, lens_y + 6.4
    values = {
        "LENS_X": f"{lens_x:.2f}",
        "LENS_Y": f"{lens_y:.2f}",
        "HANDLE_FROM": f"{hx:.2f} {hy:.2f}",
        "HANDLE_TO": f"{hx + 6:.2f} {hy + 6:.2f}",
        "BAND_Y": f"{20 + 30 * (0.5 - 0.5 * math.cos(angle)):.2f}",
        "PULSE": f"{0.35 + 0.65 * (0.5 + 0.5 * math.sin(angle)):.2f}",
    }
    for key, value in values.items():
        template = template.replace(f"@{key}@", value)
    if "@" in template:
        raise SystemExit("make-frames.py: the template names a value this script does not know")
    return template


def main() -> None:
    template_path, out_dir, count = sys.argv[1], pathlib.Path(sys.argv[2]), int(sys.argv[3])
    template = pathlib.Path(template_path).read_text(encoding="utf-8")
    out_dir.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        target = out_dir / f"anim{i + 1:04d}.svg"
        text = frame(template, i, count)
        # Rewrite only changed frames so the renderings that depend on them stay up to date.
        if not target.exists() or target.read_text(encoding="utf-8") != text:
            target.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    main()
