"""Plain dynamic programs: slow, obviously correct, the yardstick of every
differential test."""


def tokens(x):
    """The symbols a metric compares: bytes give ints, str gives characters,
    other sequences give their items."""
    if isinstance(x, (bytes, bytearray)):
        return list(x)
    return list(x)


def levenshtein(a, b):
    a, b = tokens(a), tokens(b)
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, y in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y))
        prev = cur
    return prev[-1]


def levenshtein_capped(a, b, cutoff):
    """What the library returns with a cutoff: the distance when it is at most
    the cutoff, else cutoff + 1; an empty side gives the other's length."""
    d = levenshtein(a, b)
    if cutoff is None or cutoff < 0 or len(a) == 0 or len(b) == 0:
        return d
    return d if d <= cutoff else cutoff + 1


def normalized_by_longer(d, la, lb):
    n = max(la, lb)
    if n == 0:
        return 1.0
    r = d / n
    return 0.0 if r >= 1.0 else 1.0 - r
