#!/usr/bin/python3
"""The publisher's side of the launcher's content updates.

Runs on the publisher's Linux machine with Debian's packages only: openssl (P-256 keys
and ECDSA signatures), b3sum (BLAKE3) and python3-lz4 (LZ4 blocks).

  publish.py keygen --private-key FILE [--public-key FILE]
      Makes a P-256 key pair. The private key is written with mode 0600 and must stay with
      the publisher: never in a repository, never in a build. The public key (printed and
      optionally written) is the launcher's build-time key: 128 hexadecimal digits, the
      point's X then Y.

  publish.py public-key --private-key FILE
      Prints the public key of an existing private key.

  publish.py build --content DIR --out DIR --private-key FILE --object-base-url URL
                   [--build TEXT] [--executable NAME] [--complete] [--lz4 PATTERN ...]
                   [--manifest-version N] [--manifest-name NAME] [--objects-dir NAME]
      Describes every file below DIR in a manifest (paths, sizes, BLAKE3 digests), writes
      each file's content object below OUT/objects at the file's own relative path (files
      whose path matches a --lz4 pattern as one raw LZ4 block, the others as they are),
      then OUT/manifest.json and its detached signature OUT/manifest.json.sig. Serve
      OUT/objects at --object-base-url: the launcher asks for base + "/" + the path
      percent-encoded (every byte but letters, digits, "-", ".", "_", "~" and "/" as %XX),
      which a server such as nginx maps back to the file's own name.

  publish.py url --object-base-url URL PATH ...
      Prints the address the launcher asks for each path as a manifest names it (the
      launcher first makes "\\" and runs of separators one "/" and drops one leading "/").

  publish.py sign --private-key FILE --manifest FILE [--signature FILE]
      Signs an existing manifest (default signature file: the manifest's name + ".sig").

  publish.py verify --public-key HEX --manifest FILE [--signature FILE]
      Checks a signature as the launcher does; exit code 0 when it matches.

Signature file: 128 hexadecimal digits, r then s (32 bytes each) of the ECDSA signature
over SHA-256 of the manifest's exact bytes, followed by a line feed.
"""
import argparse
import fnmatch
import json
import os
import re
import subprocess
import sys
import tempfile

MAX_ASSETS = 200000
MAX_ASSET_SIZE = 8589934592
MAX_LZ4_SIZE = 0x7FFFFFFF
MAX_PATH_BYTES = 512
# SubjectPublicKeyInfo header of an uncompressed P-256 point (id-ecPublicKey, prime256v1).
P256_SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d030107034200")
RESERVED_STEMS = ({"con", "prn", "aux", "nul"} | {f"{port}{n}" for port in ("com", "lpt") for n in "123456789\u00b9\u00b2\u00b3"})
# C1 controls and the bidirectional controls, which change how a name reads.
INVISIBLE = {chr(c) for c in range(0x80, 0xA0)} | set("\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e"
                                                    "\u2066\u2067\u2068\u2069")
FORBIDDEN = set(b'"*:<>?\\|')
# Bytes an object's address carries as they are; the launcher writes every other byte of a
# path as "%" and two upper-case hexadecimal digits.
URL_PATH_KEPT = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/")


class PublishError(Exception):
    pass


def run(argv, stdin=None):
    try:
        done = subprocess.run(argv, input=stdin, capture_output=True, check=False)
    except FileNotFoundError:
        raise PublishError(f"{argv[0]} is not installed")
    if done.returncode != 0:
        raise PublishError(f"{' '.join(argv[:3])} failed: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout


# --- keys and signatures ------------------------------------------------------------

def public_key_hex(private_key):
    der = run(["openssl", "ec", "-in", private_key, "-pubout", "-outform", "DER"])
    if len(der) < 65 or der[-65] != 4:
        raise PublishError("the key is not an uncompressed P-256 point")
    return der[-64:].hex()


def keygen(args):
    if os.path.exists(args.private_key):
        raise PublishError(f"{args.private_key} exists already; refusing to overwrite a key")
    old = os.umask(0o077)
    try:
        run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", args.private_key])
    finally:
        os.umask(old)
    os.chmod(args.private_key, 0o600)
    key = public_key_hex(args.private_key)
    if args.public_key:
        with open(args.public_key, "w") as f:
            f.write(key + "\n")
    print(key)


def der_integer(data, pos):
    if data[pos] != 0x02:
        raise PublishError("unexpected signature encoding")
    length = data[pos + 1]
    value = data[pos + 2:pos + 2 + length]
    return int.from_bytes(value, "big"), pos + 2 + length


def der_to_raw(der):
    if len(der) < 8 or der[0] != 0x30:
        raise PublishError("unexpected signature encoding")
    pos = 2 if der[1] < 0x80 else 2 + (der[1] & 0x7F)
    r, pos = der_integer(der, pos)
    s, _ = der_integer(der, pos)
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


def der_length(n):
    return bytes([n]) if n < 0x80 else bytes([0x81, n])


def raw_to_der(raw):
    def integer(value):
        body = value.lstrip(b"\0") or b"\0"
        if body[0] & 0x80:
            body = b"\0" + body
        return b"\x02" + der_length(len(body)) + body
    seq = integer(raw[:32]) + integer(raw[32:])
    return b"\x30" + der_length(len(seq)) + seq


def sign_bytes(private_key, data):
    der = run(["openssl", "dgst", "-sha256", "-sign", private_key], stdin=data)
    return (der_to_raw(der).hex() + "\n").encode()


def sign(args):
    with open(args.manifest, "rb") as f:
        data = f.read()
    write_file(args.signature or args.manifest + ".sig", sign_bytes(args.private_key, data))


def verify(args):
    key = bytes.fromhex(args.public_key.strip())
    if len(key) != 64:
        raise PublishError("the public key must be 128 hexadecimal digits")
    with open(args.signature or args.manifest + ".sig", "rb") as f:
        raw = bytes.fromhex(f.read().decode("ascii").strip())
    if len(raw) != 64:
        raise PublishError("the signature must be 128 hexadecimal digits")
    with tempfile.TemporaryDirectory() as tmp:
        pub = os.path.join(tmp, "pub.der")
        sig = os.path.join(tmp, "sig.der")
        with open(pub, "wb") as f:
            f.write(P256_SPKI_PREFIX + b"\x04" + key)
        with open(sig, "wb") as f:
            f.write(raw_to_der(raw))
        done = subprocess.run(["openssl", "dgst", "-sha256", "-verify", pub, "-keyform", "DER",
                               "-signature", sig, args.manifest], capture_output=True)
    print("ok" if done.returncode == 0 else "signature does not match")
    return 0 if done.returncode == 0 else 1


# --- content ------------------------------------------------------------------------

def check_path(rel):
    """The launcher's rule for a relative path it may write below its installation."""
    data = rel.encode("utf-8")
    if not 1 <= len(data) <= MAX_PATH_BYTES:
        return "longer than 512 bytes"
    for segment in rel.split("/"):
        if segment in ("", ".", ".."):
            return "has an empty, '.' or '..' part"
        if segment[-1] in " .":
            return "has a part ending in a space or '.'"
        # Windows ignores the spaces at the end of a device name ("con .txt").
        if ascii_lower(segment.split(".")[0].rstrip(" ")) in RESERVED_STEMS:
            return "names a Windows device"
    for b in data:
        if b < 0x20 or b == 0x7F or b in FORBIDDEN:
            return "holds a character Windows refuses"
    if any(c in INVISIBLE for c in rel):
        return "holds a control character"
    return None


def ascii_lower(text):
    return "".join(c.lower() if "A" <= c <= "Z" else c for c in text)


def fold_case(path):
    """The path as a Windows folder compares names: one key for names of one file."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in path)


def check_collisions(files):
    """A Windows folder holds neither two names that differ only in case nor a file and a
    folder of one name; the launcher refuses such a manifest."""
    seen, folders = {}, {}
    for rel in files:
        key = fold_case(rel)
        if key in seen:
            raise PublishError(f"{seen[key]} and {rel} differ only in case")
        if key in folders:
            raise PublishError(f"{rel} is a file and a folder of {folders[key]}")
        parts = key.split("/")
        for i in range(1, len(parts)):
            prefix = "/".join(parts[:i])
            if prefix in seen:
                raise PublishError(f"{seen[prefix]} is a file and a folder of {rel}")
            folders.setdefault(prefix, rel)
        seen[key] = rel


def is_safe_executable(name):
    return (check_path(name) is None and "/" not in name and len(name.encode()) > 4
            and name[-4:] in (".exe", ".EXE", ".Exe"))


def list_content(root):
    files = []
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            full = os.path.join(folder, name)
            if not os.path.isfile(full):
                continue
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            try:
                rel.encode("utf-8")
            except UnicodeEncodeError:
                raise PublishError(f"{full!r}: the file name is not UTF-8")
            problem = check_path(rel)
            if problem:
                raise PublishError(f"{rel}: the path {problem}")
            files.append(rel)
    files.sort(key=lambda p: p.encode("utf-8"))
    check_collisions(files)
    if len(files) > MAX_ASSETS:
        raise PublishError(f"{len(files)} files: the launcher accepts at most {MAX_ASSETS}")
    return files


def blake3_digests(root, files):
    digests = []
    for start in range(0, len(files), 256):
        chunk = [os.path.join(root, f) for f in files[start:start + 256]]
        out = run(["b3sum", "--no-names", "--"] + chunk).decode("ascii").split()
        if len(out) != len(chunk):
            raise PublishError("b3sum gave an unexpected answer")
        digests.extend(out)
    return digests


def encode_url_path(rel):
    """The path part of an object's address, percent-encoded as the launcher does it."""
    return "".join(chr(b) if b in URL_PATH_KEPT else "%%%02X" % b for b in rel.encode("utf-8"))


def stored_path(rel):
    """A path as the launcher stores it from the manifest: every run of "\\" and "/" becomes
    one "/", then one leading "/" goes. The launcher's path rule applies to this form."""
    path = re.sub(r"[\\/]+", "/", rel)
    return path[1:] if path.startswith("/") else path


def object_url(base, rel):
    """The address the launcher asks for an object: the base as it is, one "/", the path
    in its stored form percent-encoded."""
    rel = stored_path(rel)
    url = base if not base or base.endswith("/") else base + "/"
    return url + encode_url_path(rel)


def urls(args):
    for rel in args.path:
        print(object_url(args.object_base_url, rel))


def write_file(path, data):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)


def write_object(src, dest, compress):
    """Writes the object; answers its size."""
    with open(src, "rb") as f:
        data = f.read()
    if compress:
        import lz4.block
        data = lz4.block.compress(data, mode="high_compression", store_size=False)
        if len(data) > MAX_LZ4_SIZE:
            raise PublishError(f"{dest}: an LZ4 object may hold at most {MAX_LZ4_SIZE} bytes")
    write_file(dest, data)
    return len(data)


def build(args):
    if args.executable and not is_safe_executable(args.executable):
        raise PublishError(f"{args.executable}: not a file name of the installation folder ending in .exe")
    files = list_content(args.content)
    digests = blake3_digests(args.content, files)
    objects_root = os.path.join(args.out, args.objects_dir)
    assets = []
    for rel, digest in zip(files, digests):
        src = os.path.join(args.content, rel)
        size = os.path.getsize(src)
        if size > MAX_ASSET_SIZE:
            raise PublishError(f"{rel}: larger than 8 GiB")
        compress = size > 0 and any(fnmatch.fnmatchcase(rel, p) for p in args.lz4)
        if compress and size > MAX_LZ4_SIZE:
            raise PublishError(f"{rel}: too large for an LZ4 object")
        object_size = write_object(src, os.path.join(objects_root, *rel.split("/")), compress)
        asset = {"path": rel, "blake3": digest, "size": size}
        if compress:
            asset["object"] = {"compressedSize": object_size, "compression": "lz4"}
        assets.append(asset)
    manifest = {
        "manifestVersion": args.manifest_version,
        "build": args.build,
        "objectBaseUrl": args.object_base_url,
        "executable": args.executable,
        "complete": args.complete,
        "assets": assets,
    }
    data = json.dumps(manifest, indent=2, ensure_ascii=False).encode("utf-8") + b"\n"
    signature = sign_bytes(args.private_key, data)
    manifest_path = os.path.join(args.out, args.manifest_name)
    write_file(manifest_path, data)
    write_file(manifest_path + ".sig", signature)
    print(f"{len(assets)} assets, manifest {manifest_path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("keygen")
    p.add_argument("--private-key", required=True)
    p.add_argument("--public-key")
    p.set_defaults(func=keygen)

    p = commands.add_parser("public-key")
    p.add_argument("--private-key", required=True)
    p.set_defaults(func=lambda a: print(public_key_hex(a.private_key)))

    p = commands.add_parser("build")
    p.add_argument("--content", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--private-key", required=True)
    p.add_argument("--object-base-url", required=True)
    p.add_argument("--build", default="")
    p.add_argument("--executable", default="")
    p.add_argument("--complete", action="store_true")
    p.add_argument("--lz4", action="append", default=[], metavar="PATTERN",
                   help="store files whose relative path matches as LZ4 blocks (repeatable)")
    p.add_argument("--manifest-version", type=int, default=1)
    p.add_argument("--manifest-name", default="manifest.json")
    p.add_argument("--objects-dir", default="objects")
    p.set_defaults(func=build)

    p = commands.add_parser("url")
    p.add_argument("--object-base-url", required=True)
    p.add_argument("path", nargs="+", help="relative paths as the manifest names them")
    p.set_defaults(func=urls)

    p = commands.add_parser("sign")
    p.add_argument("--private-key", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--signature")
    p.set_defaults(func=sign)

    p = commands.add_parser("verify")
    p.add_argument("--public-key", required=True)
    p.add_argument("--manifest", required=True)
    p.add_argument("--signature")
    p.set_defaults(func=verify)

    args = parser.parse_args()
    try:
        return args.func(args) or 0
    except (PublishError, OSError, ValueError) as e:
        print(f"publish: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
