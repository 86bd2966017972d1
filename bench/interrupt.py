"""How soon a Ctrl-C ends a bulk comparison on several workers.

A real SIGINT is sent to the process 0.3 s into a call of 3,000 x 3,000
words of 60 letters without a bar (cdist: true Damerau-Levenshtein;
cdist_top_k: its normalized form with k above the pairs, so that every pair
is scored), and the time from the signal to the KeyboardInterrupt is
measured.  Prints one row per call: the latencies in ms, best, median and
worst, and how many came within 60 ms.  The calls take as many workers as
this process may use processors unless --workers says otherwise.

    .venv/bin/python bench/interrupt.py [--tier _tiera] [--tries 8] [--workers N] [--spread 0.05]
        [--dry-run]
"""

import importlib
import os
import pathlib
import random
import signal
import statistics
import sys
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import quorvan  # noqa: E402
from timing import begin, command_line, positive, processors  # noqa: E402


def main():
    parser = command_line(__doc__)
    parser.add_argument("--tier", default=None, choices=[name for name, _ in quorvan._TIERS],
                        help="the tier module to time (default: the package's own)")
    parser.add_argument("--tries", type=positive, default=8)
    parser.add_argument("--workers", type=positive, default=processors())
    parser.add_argument("--words", type=positive, default=3000)
    parser.add_argument("--after", type=float, default=0.3, help="seconds into the call")
    parser.add_argument("--spread", type=float, default=0.0,
                        help="add a random 0 to SPREAD seconds to each try's --after")
    args = parser.parse_args()
    begin(args, args.tier and [args.tier], args.workers)
    tier = importlib.import_module(f"quorvan.{args.tier}" if args.tier else "quorvan")
    rng = random.Random(60)
    words = [bytes(rng.choice(b"abcdefghij") for _ in range(60)) for _ in range(args.words)]
    targets = words[::-1]
    signal.signal(signal.SIGINT, signal.default_int_handler)
    calls = {
        "cdist": lambda: tier.cdist(words, targets, scorer=10, cpu_count=args.workers),
        "cdist_top_k": lambda: tier.cdist_top_k(words, targets, scorer=11, k=10**12,
                                                cpu_count=args.workers),
    }
    print(f"{'call':12} {'workers':>7} {'best':>7} {'median':>7} {'worst':>7}  within 60 ms")
    for name, call in calls.items():
        latencies = []
        for _ in range(args.tries):
            sent = []

            def send():
                sent.append(time.perf_counter())
                os.kill(os.getpid(), signal.SIGINT)

            timer = threading.Timer(args.after + rng.uniform(0, args.spread), send)
            timer.start()
            try:
                call()
                raise SystemExit(f"{name} ended before the signal; use more --words")
            except KeyboardInterrupt:
                latencies.append(1000 * (time.perf_counter() - sent[0]))
            finally:
                timer.join()
            time.sleep(0.2)
        within = sum(1 for ms in latencies if ms <= 60)
        print(f"{name:12} {args.workers:>7} {min(latencies):7.1f} "
              f"{statistics.median(latencies):7.1f} {max(latencies):7.1f}  "
              f"{within} of {len(latencies)}")


if __name__ == "__main__":
    main()
