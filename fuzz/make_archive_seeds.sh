#!/usr/bin/env bash
# Makes the seed archives of fuzz_dos_archive in fuzz/corpus/fuzz_dos_archive
# with Debian's zip, 7z and tar, and Python's zipfile for what they will not
# write (a member named ../x, a ZIP64 record): small ones of every method
# and format the reader takes, a nested ZIP and a damaged one.
# Usage: fuzz/make_archive_seeds.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/corpus/fuzz_dos_archive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/src/sub"
cd "$work/src"
printf '\033[1;31mRED\r\n\033[0;44mBLUE ROW\r\n\032' >PIC.ANS
printf 'deep\r\n%.0s' {1..20} >sub/DEEP.ANS
printf 'a long name\r\n' >'A long member name.ans'
zip -q -0 "$out/stored.zip" PIC.ANS sub/DEEP.ANS
zip -q -9 "$out/deflate.zip" PIC.ANS sub/DEEP.ANS 'A long member name.ans'
7z a -bd -tzip -mm=BZip2 "$work/bzip2.zip" PIC.ANS sub >/dev/null && cp "$work/bzip2.zip" "$out/"
7z a -bd -tzip -mm=LZMA "$work/lzma.zip" PIC.ANS sub >/dev/null && cp "$work/lzma.zip" "$out/"
7z a -bd -t7z "$work/seven.7z" PIC.ANS sub >/dev/null && cp "$work/seven.7z" "$out/"
7z a -bd -tzip -psecret "$work/crypt.zip" PIC.ANS >/dev/null && cp "$work/crypt.zip" "$out/"
tar -cf "$out/tape.tar" PIC.ANS sub
tar -czf "$out/tape.tgz" PIC.ANS sub
zip -q "$work/inner.zip" PIC.ANS
cp "$work/inner.zip" sub/INNER.ZIP
zip -q "$out/nested.zip" PIC.ANS sub/INNER.ZIP
python3 - "$out" <<'PY'
import sys, zipfile
out = sys.argv[1]
pic = open("PIC.ANS", "rb").read()
with zipfile.ZipFile(out + "/dotdot.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("../x", pic)
    z.writestr("../../up/Y.ANS", pic)
    z.writestr("/abs.ans", pic)
    z.writestr("C:\\dos\\drive.ans", pic)
    z.writestr("sub/../twin.ans", pic)
    z.writestr("TWIN.ANS", pic)
# With its limits at nothing, zipfile writes every size, offset and count
# in ZIP64 records.
zipfile.ZIP64_LIMIT = 0
zipfile.ZIP_FILECOUNT_LIMIT = 0
with zipfile.ZipFile(out + "/zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("BIG.ANS", pic)
    z.writestr("sub/SMALL.ANS", pic)
data = open(out + "/deflate.zip", "rb").read()
open(out + "/truncated.zip", "wb").write(data[: len(data) * 2 // 3])
PY
ls -l "$out"
