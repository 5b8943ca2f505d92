#!/usr/bin/env python3
"""Writes assets/licenses/*.txt: the licence notices of the libraries the
program ships with, taken from the Debian packages that scripts/setup.sh
installs (their copyright files, and the full texts of the common licences
that those files name). Run it again after a library is added or updated;
the texts are kept in the repository so that every build ships the same ones.
"""
import pathlib
import re
import sys

DOC = pathlib.Path('/usr/share/doc')
COMMON = pathlib.Path('/usr/share/common-licenses')
OUT = pathlib.Path(__file__).resolve().parent.parent / 'assets' / 'licenses'


def debian_copyright(package):
    """A Debian copyright file made readable: continuation lines unindented,
    "." lines blank."""
    lines = []
    for line in (DOC / package / 'copyright').read_text(encoding='utf-8').splitlines():
        if line.strip() == '.':
            lines.append('')
        elif line.startswith(' '):
            lines.append(line[1:])
        else:
            lines.append(line)
    return '\n'.join(lines).strip()


def common(name):
    return (COMMON / name).read_text(encoding='utf-8').strip()


def boost_license():
    text = (DOC / 'libboost-json1.81.0' / 'copyright').read_text(encoding='utf-8')
    m = re.search(r'\nLicense: BSL-1.0\n((?: .*\n)+)', text)
    body = '\n'.join('' if l.strip() == '.' else l[1:] for l in m.group(1).splitlines())
    return 'Boost\n\nCopyright the Boost authors (see www.boost.org).\n\n' + body.strip()


# File name, then how its text is made.
FILES = {
    'Qt.txt': lambda: 'Qt 6\n\nCopyright (C) The Qt Company Ltd. and other contributors.\n\n'
                      'Qt is used under the GNU Lesser General Public License version 3, which follows, '
                      'together with the GNU General Public License version 3 that it refers to.\n\n'
                      + common('LGPL-3') + '\n\n' + common('GPL-3'),
    'QCoro.txt': lambda: debian_copyright('libqcoro6core0'),
    'Boost.txt': boost_license,
    'zlib.txt': lambda: debian_copyright('zlib1g'),
    'libzip.txt': lambda: debian_copyright('libzip4'),
    'pugixml.txt': lambda: debian_copyright('libpugixml1v5'),
    'libjpeg-turbo.txt': lambda: debian_copyright('libturbojpeg0'),
    'ISA-L.txt': lambda: debian_copyright('libisal2'),
    'OpenSSL.txt': lambda: debian_copyright('libssl3') + '\n\n' + common('Apache-2.0'),
    'Tesseract.txt': lambda: debian_copyright('libtesseract5') + '\n\n' + debian_copyright('tesseract-ocr-spa')
                             + '\n\n' + common('Apache-2.0'),
    'Leptonica.txt': lambda: debian_copyright('liblept5'),
    'eSpeak-NG.txt': lambda: debian_copyright('libespeak-ng1') + '\n\n' + common('GPL-3'),
    'PocketSphinx.txt': lambda: debian_copyright('libpocketsphinx3') + '\n\n' + debian_copyright('libsphinxbase3'),
    'ALSA.txt': lambda: debian_copyright('libasound2') + '\n\n' + common('LGPL-2.1'),
    'XCB.txt': lambda: debian_copyright('libxcb1'),
    'MaterialIcons-LICENSE.txt': lambda: debian_copyright('fonts-material-design-icons-iconfont') + '\n\n'
                                         + common('Apache-2.0'),
}


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for name, make in FILES.items():
        (OUT / name).write_text(make() + '\n', encoding='utf-8')
    return 0


if __name__ == '__main__':
    sys.exit(main())
