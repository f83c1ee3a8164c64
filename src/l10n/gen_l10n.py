#!/usr/bin/env python3
"""Validates the language files of src/l10n and generates the text table code.

Input: one <code>.json per language. de.json is the reference: it holds every
key with its schema (arguments "int name" / "String name", in call order) and
its German text, either "text" or a "plural" object (forms one/other, plus an
optional constant "prefix"/"suffix"; the count is argument 1). Every other file
holds a subset of the keys: a string for a plain key, an object with "plural"
(and optional "prefix"/"suffix") for a plural key. A missing key falls back to
German at run time.

Output (into the build tree):
  l10n_generated/l_accessors.inc   declarations inside class L
  l10n_generated/l_classes.inc     the 24 language classes
  l10n_generated/l_each_key.inc    one VYL_L_KEY(name, index, call) line per key (tests)
  l_accessors.cpp                  accessor definitions and the key name table
  texts/<code>.json                compact run-time tables, indexed by key
  l10n_texts.qrc                   resource file listing the run-time tables
"""
import json
import os
import re
import sys

LANGS = ['ar', 'cs', 'da', 'de', 'el', 'en', 'es', 'fi', 'fr', 'hi', 'hu', 'it',
         'ja', 'ko', 'nb', 'nl', 'pl', 'pt', 'ro', 'ru', 'sv', 'tr', 'uk', 'zh']
FEW_LANGS = {'cs', 'uk'}
RESERVED = {'localeName', 'of'}
CPP_WORDS = {'and', 'auto', 'bool', 'break', 'case', 'catch', 'char', 'class', 'const', 'continue',
             'default', 'delete', 'do', 'double', 'else', 'enum', 'explicit', 'extern', 'false',
             'float', 'for', 'friend', 'goto', 'if', 'inline', 'int', 'long', 'namespace', 'new',
             'not', 'operator', 'or', 'private', 'protected', 'public', 'register', 'return',
             'short', 'signed', 'sizeof', 'static', 'struct', 'switch', 'template', 'this',
             'throw', 'true', 'try', 'typedef', 'union', 'unsigned', 'using', 'virtual', 'void',
             'volatile', 'while', 'xor', 'signals', 'slots', 'emit'}
IDENT = re.compile(r'^[a-z][A-Za-z0-9]*$')
PLACEHOLDER = re.compile(r'\{(\d+)\}')

errors = []


def err(where, msg):
    errors.append('%s: %s' % (where, msg))


def check_placeholders(where, text, argc):
    found = [int(m) for m in PLACEHOLDER.findall(text)]
    for n in found:
        if n < 1 or n > argc:
            err(where, 'placeholder {%d} but the key takes %d argument(s)' % (n, argc))
    for i in range(1, argc + 1):
        c = found.count(i)
        if c != 1:
            err(where, 'argument {%d} occurs %d times (exactly once expected)' % (i, c))


def parse_schema(path):
    data = load(path)
    keys = data.get('keys')
    if not isinstance(keys, dict) or not keys:
        err(path, '"keys" must be a non-empty object')
        return []
    schema = []
    for key, entry in keys.items():
        where = '%s: %s' % (path, key)
        if not IDENT.match(key) or key in RESERVED or key in CPP_WORDS:
            err(where, 'not a usable key name')
        if not isinstance(entry, dict):
            err(where, 'German entry must be an object')
            continue
        unknown = set(entry) - {'args', 'text', 'plural', 'prefix', 'suffix'}
        if unknown:
            err(where, 'unknown fields %s' % sorted(unknown))
        args = []
        for a in entry.get('args', []):
            m = re.fullmatch(r'(int|String) ([a-z][A-Za-z0-9]*)', a) if isinstance(a, str) else None
            if not m or m.group(2) in CPP_WORDS:
                err(where, 'bad argument %r (expected "int name" or "String name")' % (a,))
                continue
            if m.group(2) in [n for _, n in args]:
                err(where, 'argument name %s used twice' % m.group(2))
            args.append((m.group(1), m.group(2)))
        plural = 'plural' in entry
        if plural == ('text' in entry):
            err(where, 'needs exactly one of "text" and "plural"')
        if plural and (not args or args[0][0] != 'int'):
            err(where, 'a plural key takes the count as its first argument (int)')
        if not plural and ('prefix' in entry or 'suffix' in entry):
            err(where, '"prefix"/"suffix" belong to plural keys only')
        schema.append({'key': key, 'args': args, 'plural': plural})
        check_entry(where, 'de', schema[-1], entry, True)
    return schema


def check_entry(where, lang, schema_entry, value, is_german=False):
    argc = len(schema_entry["args"])
    if schema_entry['plural']:
        if not isinstance(value, dict) or not isinstance(value.get('plural'), dict):
            err(where, 'plural key: expected an object with "plural"')
            return None
        if not is_german and set(value) - {'plural', 'prefix', 'suffix'}:
            err(where, 'unknown fields %s' % sorted(set(value) - {'plural', 'prefix', 'suffix'}))
        forms = value['plural']
        allowed = {'one', 'other'} | ({'few'} if lang in FEW_LANGS else set())
        if set(forms) - allowed:
            err(where, 'forms %s not given in this language (allowed: %s)'
                % (sorted(set(forms) - allowed), sorted(allowed)))
        if 'one' not in forms or 'other' not in forms:
            err(where, 'plural key needs the forms one and other')
        prefix, suffix = value.get('prefix', ''), value.get('suffix', '')
        for s in [prefix, suffix] + list(forms.values()):
            if not isinstance(s, str):
                err(where, 'texts must be strings')
                return None
        for name, form in forms.items():
            if not form:
                err(where, 'empty %s form' % name)
            check_placeholders('%s [%s]' % (where, name), prefix + form + suffix, argc)
        out = {'one': forms.get('one', ''), 'other': forms.get('other', '')}
        if 'few' in forms:
            out['few'] = forms['few']
        if prefix:
            out['prefix'] = prefix
        if suffix:
            out['suffix'] = suffix
        return out
    text = value.get('text') if is_german else value
    if not isinstance(text, str):
        err(where, 'expected a text (string)')
        return None
    if not text:
        err(where, 'empty text')
    check_placeholders(where, text, argc)
    return text


def load(path):
    try:
        with open(path, encoding='utf-8') as f:
            data = json.load(f)
    except (OSError, ValueError) as e:
        err(path, 'cannot read: %s' % e)
        return {}
    if not isinstance(data, dict):
        err(path, 'must hold an object')
        return {}
    return data


def cpp_string(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif o < 0x20 or o > 0x7e:
            out.append('\\u%04x' % o if o <= 0xffff else '\\U%08x' % o)
        else:
            out.append(ch)
    return 'u"' + ''.join(out) + '"'


def write_if_changed(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(content)


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: gen_l10n.py <l10n source dir> <output dir>')
    src, out = sys.argv[1], sys.argv[2]
    present = sorted(f[:-5] for f in os.listdir(src) if f.endswith('.json'))
    for code in sorted(set(LANGS) - set(present)):
        err(src, 'language file %s.json is missing' % code)
    for code in sorted(set(present) - set(LANGS)):
        err(src, '%s.json is not one of the 24 languages' % code)

    schema = parse_schema(os.path.join(src, 'de.json'))
    index = {s['key']: i for i, s in enumerate(schema)}
    tables = {}
    for code in LANGS:
        path = os.path.join(src, code + '.json')
        data = load(path)
        if data.get('language') != code:
            err(path, '"language" must be "%s"' % code)
        table = [None] * len(schema)
        keys = data.get('keys', {})
        if not isinstance(keys, dict):
            err(path, '"keys" must be an object')
            keys = {}
        for key, value in keys.items():
            if key not in index:
                err('%s: %s' % (path, key), 'key not in the German schema')
                continue
            schema_entry = schema[index[key]]
            table[index[key]] = check_entry('%s: %s' % (path, key), code, schema_entry, value,
                                            code == 'de')
        tables[code] = table
    if errors:
        for e in errors:
            print('l10n error: ' + e, file=sys.stderr)
        sys.exit(1)

    gen = os.path.join(out, 'l10n_generated')
    decl, defs, each = [], [], []
    for i, s in enumerate(schema):
        params = ', '.join('int %s' % n if t == 'int' else 'const QString& %s' % n
                           for t, n in s['args'])
        decl.append('    QString %s(%s) const;' % (s['key'], params))
        vals = ', '.join('QString::number(%s)' % n if t == 'int' else n for t, n in s['args'])
        if s['plural']:
            body = 'return pluralText(%d, %s, {%s});' % (i, s['args'][0][1], vals)
        elif s['args']:
            body = 'return composed(%d, {%s});' % (i, vals)
        else:
            body = 'return plainText(%d);' % i
        defs.append('QString L::%s(%s) const { %s }' % (s['key'], params, body))
        sentinel = ', '.join('i(%d)' % (k + 1) if t == 'int' else 's(%d)' % (k + 1)
                             for k, (t, _) in enumerate(s['args']))
        each.append('VYL_L_KEY(%s, %d, l.%s(%s))' % (s['key'], i, s['key'], sentinel))

    head = '// Generated by src/l10n/gen_l10n.py from src/l10n/*.json. Do not edit.\n'
    write_if_changed(os.path.join(gen, 'l_accessors.inc'),
                     head + '    static constexpr int kKeyCount = %d;\n' % len(schema)
                     + '\n'.join(decl) + '\n')
    classes = [head]
    for code in LANGS:
        cls = 'L' + code[0].upper() + code[1:]
        classes.append('class %s final : public L {\npublic:\n    %s() : L(QStringLiteral("%s")) {}\n};\n'
                       % (cls, cls, code))
    classes.append('\n#define VYL_L_LANGUAGES(X) %s\n' % ' '.join(
        'X(%s, L%s)' % (c, c[0].upper() + c[1:]) for c in LANGS))
    write_if_changed(os.path.join(gen, 'l_classes.inc'), ''.join(classes))
    write_if_changed(os.path.join(gen, 'l_each_key.inc'), head + '\n'.join(each) + '\n')
    names = ',\n'.join('    %s' % cpp_string(s['key']) for s in schema)
    write_if_changed(os.path.join(out, 'l_accessors.cpp'),
                     head + '#include "l10n/app_localizations.h"\n\nnamespace vyl {\n\n'
                     + 'const char16_t* const L::kKeyNames[L::kKeyCount] = {\n' + names + '\n};\n\n'
                     + '\n'.join(defs) + '\n\n}  // namespace vyl\n')
    for code in LANGS:
        write_if_changed(os.path.join(out, 'texts', code + '.json'),
                         json.dumps(tables[code], ensure_ascii=False, separators=(',', ':')))
    qrc = ['<RCC>', '  <qresource prefix="/l10n">']
    qrc += ['    <file alias="%s.json">texts/%s.json</file>' % (c, c) for c in LANGS]
    qrc += ['  </qresource>', '</RCC>', '']
    write_if_changed(os.path.join(out, 'l10n_texts.qrc'), '\n'.join(qrc))


if __name__ == '__main__':
    main()
