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


def osa(a, b):
    """Restricted Damerau-Levenshtein (optimal string alignment): unit edits
    and adjacent transpositions, no substring edited twice."""
    a, b = tokens(a), tokens(b)
    d = [[i + j if i == 0 or j == 0 else 0 for j in range(len(b) + 1)] for i in range(len(a) + 1)]
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]))
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[-1][-1]


def indel(a, b):
    """Insertions and deletions only: len(a) + len(b) - 2 x LCS."""
    a, b = tokens(a), tokens(b)
    prev = [0] * (len(b) + 1)
    for x in a:
        cur = [0] * (len(b) + 1)
        for j, y in enumerate(b, 1):
            cur[j] = prev[j - 1] + 1 if x == y else max(prev[j], cur[j - 1])
        prev = cur
    return len(a) + len(b) - 2 * prev[-1]


def normalized_indel(d, la, lb):
    return 1.0 if la + lb == 0 else 1.0 - d / (la + lb)
