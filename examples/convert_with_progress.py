#!/usr/bin/env python3
"""Converts a clip (or a folder of still images) into a GIF, with a progress bar.

    python3 examples/convert_with_progress.py examples/mandelbrot.mp4 mandelbrot.gif --width 320

Needs the gifapi package (python/ on PYTHONPATH, or installed) and the
library (GIFAPI_LIBRARY, or installed). Ctrl-C stops the conversion and
leaves nothing behind.
"""

import argparse
import sys

import gifapi

STAGES = ("reading", "writing")


class ProgressBar:
    def __init__(self, out=sys.stderr, width=32):
        self.out, self.width, self.stage = out, width, None

    def __call__(self, stage, done, total):
        if stage != self.stage and self.stage is not None:
            self.out.write("\n")
        self.stage = stage
        # Called before each unit of work; a video's total is an estimate.
        fraction = min(done + 1, total) / total if total > 0 else 1.0
        filled = round(fraction * self.width)
        bar = "#" * filled + "." * (self.width - filled)
        self.out.write(f"\r{STAGES[stage]:<8} [{bar}] {fraction:4.0%}")
        self.out.flush()

    def end(self):
        if self.stage is not None:
            self.out.write("\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("inputs", nargs="+", help="a video, a folder of images, or image files")
    parser.add_argument("output", help="the GIF to write")
    parser.add_argument("--width", type=int, help="default: 540, or the input's own width when smaller")
    parser.add_argument("--fps", type=int, help=f"default: {gifapi.DEFAULT_FPS}")
    parser.add_argument("--filter", choices=gifapi.FILTERS, default=gifapi.DEFAULT_FILTER)
    args = parser.parse_args()

    bar = ProgressBar()
    try:
        path = gifapi.convert(args.inputs, args.output, width=args.width, fps=args.fps, filter=args.filter,
                              progress=bar)
    except KeyboardInterrupt:
        bar.end()
        print("stopped; nothing was written", file=sys.stderr)
        return 130
    except (gifapi.ConversionError, ValueError) as error:
        bar.end()
        print(f"error: {error}", file=sys.stderr)
        return 1
    bar.end()
    print(f"wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
