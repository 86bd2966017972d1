"""`_tierc` may use SSE4.1 and nothing later, `_tierd` nothing beyond the
baseline SSE2: a processor with just those must be able to run every
instruction in the module."""

import re
import shutil
import subprocess

import pytest

from conftest import BUILT, _module_file, in_ci

# Later than SSE4.1: SSE4.2, POPCNT, LZCNT, BMI1/BMI2.  gcc writes `rep bsf`
# for some bit scans, which disassembles as tzcnt and runs as bsf on older
# processors, so tzcnt is allowed.
FORBIDDEN = {
    "popcnt", "lzcnt", "pcmpgtq", "crc32", "crc32b", "crc32w", "crc32l", "crc32q",
    "pcmpestri", "pcmpestrm", "pcmpistri", "pcmpistrm",
    "andn", "bextr", "blsi", "blsmsk", "blsr", "bzhi", "pdep", "pext", "rorx", "sarx",
    "shlx", "shrx", "mulx",
}
# SSE3, SSSE3 and SSE4.1, on top of the above for the portable tier.
AFTER_SSE2 = FORBIDDEN | {
    "addsubpd", "addsubps", "haddpd", "haddps", "hsubpd", "hsubps", "lddqu", "movddup",
    "movshdup", "movsldup", "fisttp",
    "pabsb", "pabsw", "pabsd", "palignr", "phaddw", "phaddd", "phaddsw", "phsubw", "phsubd",
    "phsubsw", "pmaddubsw", "pmulhrsw", "pshufb", "psignb", "psignw", "psignd",
    "blendpd", "blendps", "blendvpd", "blendvps", "pblendvb", "pblendw", "dppd", "dpps",
    "extractps", "insertps", "movntdqa", "mpsadbw", "packusdw", "pcmpeqq", "pextrb", "pextrd",
    "pextrq", "pinsrb", "pinsrd", "pinsrq", "pmaxsb", "pmaxsd", "pmaxud", "pmaxuw", "pminsb",
    "pminsd", "pminud", "pminuw", "pmuldq", "pmulld", "ptest", "roundpd", "roundps",
    "roundsd", "roundss", "phminposuw",
}
AFTER_SSE2_PREFIXES = ("pmovsx", "pmovzx")
# Every VEX or EVEX encoded instruction disassembles with a leading v (and
# its wide or mask registers show up as operands).
VEX = re.compile(r"^v[a-z0-9]+$")
WIDE_REGISTERS = re.compile(r"%(ymm|zmm)\d+|%k[0-7]\b")


def _instructions(path):
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(path)],
                         capture_output=True, text=True, check=True).stdout
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) >= 2 and parts[1].strip():
            fields = parts[1].split(None, 1)
            mnemonic = fields[0]
            if mnemonic in ("rep", "repz", "repnz", "lock", "notrack", "bnd") and len(fields) > 1:
                fields = fields[1].split(None, 1)
                mnemonic = fields[0]
            yield mnemonic, fields[1] if len(fields) > 1 else "", line


@pytest.mark.parametrize("name, forbidden, prefixes", [
    ("_tierc", FORBIDDEN, ()),
    ("_tierd", AFTER_SSE2, AFTER_SSE2_PREFIXES),
    # The processor probe that `import quorvan` runs first.
    ("_processor", AFTER_SSE2, AFTER_SSE2_PREFIXES),
])
def test_tier_uses_only_its_instructions(name, forbidden, prefixes):
    if _module_file(name) is None:
        pytest.skip(f"{name} not built")
    if shutil.which("objdump") is None:
        if in_ci():
            pytest.fail("objdump (binutils) is required in CI")
        pytest.skip("objdump not installed")
    bad = [line for mnemonic, operands, line in _instructions(_module_file(name))
           if mnemonic in forbidden or mnemonic.startswith(prefixes) or VEX.match(mnemonic)
           or WIDE_REGISTERS.search(operands)]
    assert not bad, "\n".join(bad[:20])


def test_the_check_sees_sse41_in_tierc():
    if "_tierc" not in BUILT or shutil.which("objdump") is None:
        pytest.skip("_tierc or objdump missing")
    assert {m for m, _, _ in _instructions(_module_file("_tierc"))} & AFTER_SSE2


def test_the_check_sees_wide_instructions():
    """The same scan over `_tiera` finds its AVX-512 code, so an empty result
    above means something."""
    if "_tiera" not in BUILT or shutil.which("objdump") is None:
        pytest.skip("_tiera or objdump missing")
    found = {m for m, operands, _ in _instructions(_module_file("_tiera"))
             if VEX.match(m) or WIDE_REGISTERS.search(operands)}
    assert found


# What AVX10.1/256 has but a processor with just AVX-512F/BW/VL (where the
# test build runs `_tierb`) lacks, plus every 512-bit register: DQ, VBMI,
# VBMI2, VPOPCNTDQ, BITALG, IFMA, VNNI and the half-precision group.
BEYOND_F_BW_VL = re.compile(
    r"^(vpmullq|vpmovm2[dq]|vpmov[dq]2m|vcvtt?p[sd]2u?qq|vcvtu?qq2p[sd]|vrange|vreduce"
    r"|vfpclass|v(extract|insert|broadcast)[if](64x2|32x8)|vbroadcasti32x2"
    r"|k(add|and|andn|or|xor|xnor|not|test|ortest|mov|shiftl|shiftr)b|ktestw|kaddw"
    r"|vpermb|vperm[it]2b|vpmultishiftqb|vpopcnt[bwdq]|vpshufbitqmb|vpcompress[bw]"
    r"|vpexpand[bw]|vpsh[lr]d|vpmadd52|vpdpbu|vpdpws|vmovw|v[a-z0-9]*(ph|sh))$")
ZMM = re.compile(r"%zmm\d+")


def test_tierb_stays_within_avx512_f_bw_vl_at_256_bits():
    if "_tierb" not in BUILT or shutil.which("objdump") is None:
        if in_ci():
            pytest.fail("_tierb and objdump are required in CI")
        pytest.skip("_tierb or objdump missing")
    seen = list(_instructions(_module_file("_tierb")))
    bad = [line for mnemonic, operands, line in seen
           if BEYOND_F_BW_VL.match(mnemonic) or ZMM.search(operands)]
    assert not bad, "\n".join(bad[:20])
    # The scan does see the tier's EVEX code: opmask registers on ymm.
    assert any("%k" in operands and "%ymm" in operands for _, operands, _ in seen)
