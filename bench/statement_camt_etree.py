#!/usr/bin/env python3
"""The baseline of bench/statement_camt.js: the lines of a camt statement
taken out with Python's xml.etree.ElementTree by the same rules as the host's
reader (booked entries only, batches split when every transaction has its
own amount, every amount signed by its CdtDbtInd alone and a reversal marked
in its text, the value date when there is no booking date, texts joined
alike), amounts in whole øre.

Usage: statement_camt_etree.py FILE RUNS [ROWS.json]
Prints the number of rows (header included) and the median processor time
of a run in milliseconds; writes the rows as JSON when asked."""
import json
import sys
import time
import xml.etree.ElementTree as ET

HEADER = ['Dato', 'Tekst', 'Modpart', 'Beløb', 'Reference']


def local(tag):
    return tag.rsplit('}', 1)[-1]


def find(el, *path):
    for name in path:
        if el is None:
            return None
        el = next((c for c in el if local(c.tag) == name), None)
    return el


def text(el, *path):
    e = find(el, *path)
    return (e.text or '').strip() if e is not None else ''


def texts(el, *path, raw=False):
    """Every element at the path (the last step repeated), trimmed texts
    (untrimmed with raw)."""
    parents = [el]
    for name in path[:-1]:
        parents = [c for p in parents for c in p if local(c.tag) == name]
    found = [c.text or '' for p in parents for c in p if local(c.tag) == path[-1]]
    return found if raw else [t.strip() for t in found]


def join_ustrd(lines):
    """A line of 35 characters ending in a letter or digit was cut inside a
    word: the next line goes on without a blank, unless it begins with one."""
    out, cut = '', False
    for line in lines:
        t = line.strip()
        if cut and out and t and t == line.rstrip():
            out += t
        else:
            out = join_into(out, t, ' ')
        cut = len(line) == 35 and line[-1].isalnum()
    return out


def join_into(acc, t, sep):
    if not t:
        return acc
    if not acc:
        return t
    if acc == t:
        return acc
    return acc + sep + t


def oere(s):
    whole, _, frac = s.lstrip('+').partition('.')
    return int(whole or '0') * 100 + int((frac + '00')[:2])


def money(o):
    sign = '-' if o < 0 else ''
    o = abs(o)
    return f'{sign}{o // 100}.{o % 100:02d}'


def line_text(remittance, extra, reversal):
    text = remittance or extra if not remittance or not extra or remittance == extra else remittance + ' – ' + extra
    if reversal:
        return 'Tilbageførsel: ' + text if text else 'Tilbageførsel'
    return text


def counterparty(f, sign, reversal):
    """The debtor of money in, the creditor of money out; a reversal carries
    the parties of the payment it takes back, so the opposite one first."""
    debtor = (sign > 0) != reversal
    named = f['dbtr'] if debtor else f['cdtr']
    if not reversal or named:
        return named
    return f['cdtr'] if debtor else f['dbtr']


def tx_fields(t):
    ustrd = join_ustrd(texts(t, 'RmtInf', 'Ustrd', raw=True))
    strd = ''
    for r in texts(t, 'RmtInf', 'Strd', 'CdtrRefInf', 'Ref'):
        strd = join_into(strd, r, ' ')
    addtl = ''
    for a in texts(t, 'AddtlTxInf'):
        addtl = join_into(addtl, a, ' ')
    return {
        'ustrd': ustrd, 'strd': strd, 'addtl': addtl, 'ref': text(t, 'Refs', 'AcctSvcrRef'),
        'dbtr': text(t, 'RltdPties', 'Dbtr', 'Pty', 'Nm') or text(t, 'RltdPties', 'Dbtr', 'Nm'),
        'cdtr': text(t, 'RltdPties', 'Cdtr', 'Pty', 'Nm') or text(t, 'RltdPties', 'Cdtr', 'Nm'),
        'cd': text(t, 'CdtDbtInd'),
    }


def own_amount(t, ccy):
    for e in (find(t, 'Amt'), find(t, 'AmtDtls', 'TxAmt', 'Amt')):
        if e is not None and (e.text or '').strip() and e.get('Ccy', ccy) in (ccy, ''):
            return e.text.strip()
    return None


def lines(data):
    root = ET.fromstring(data)
    rows = [HEADER]
    for stmt in [s for m in root for s in m if local(s.tag) in ('Stmt', 'Rpt', 'Ntfctn')]:
        for n in stmt:
            if local(n.tag) != 'Ntry':
                continue
            if (text(n, 'Sts', 'Cd') or text(n, 'Sts')) != 'BOOK':
                continue
            amt = find(n, 'Amt')
            ccy = amt.get('Ccy', '')
            sign = 1 if text(n, 'CdtDbtInd') == 'CRDT' else -1
            reversal = text(n, 'RvslInd') in ('true', '1')
            date = (text(n, 'BookgDt', 'Dt') or text(n, 'BookgDt', 'DtTm')[:10]
                    or text(n, 'ValDt', 'Dt') or text(n, 'ValDt', 'DtTm')[:10])
            ref = text(n, 'AcctSvcrRef') or text(n, 'NtryRef')
            addtl = text(n, 'AddtlNtryInf')
            txs = [t for d in n if local(d.tag) == 'NtryDtls' for t in d if local(t.tag) == 'TxDtls']
            owns = [own_amount(t, ccy) for t in txs]
            if len(txs) >= 2 and all(owns):
                for t, own in zip(txs, owns):
                    f = tx_fields(t)
                    s = sign if not f['cd'] else (1 if f['cd'] == 'CRDT' else -1)
                    rows.append([date, line_text(f['ustrd'] or f['strd'], f['addtl'] or addtl, reversal),
                                 counterparty(f, s, reversal), money(s * oere(own)), f['ref'] or ref])
                continue
            remittance = strd = party = ''
            extra = addtl
            for t in txs:
                f = tx_fields(t)
                remittance = join_into(remittance, f['ustrd'], ' ')
                strd = join_into(strd, f['strd'], ' ')
                party = join_into(party, counterparty(f, sign, reversal), ', ')
                if not addtl:
                    extra = join_into(extra, f['addtl'], ' ')
                ref = ref or f['ref']
            rows.append([date, line_text(remittance or strd, extra, reversal), party, money(sign * oere(amt.text.strip())), ref])
    return rows


def main():
    data = open(sys.argv[1], 'rb').read()
    runs = int(sys.argv[2])
    rows = lines(data)
    if len(sys.argv) > 3:
        with open(sys.argv[3], 'w', encoding='utf-8') as f:
            json.dump(rows, f, ensure_ascii=False)
    times = []
    for _ in range(runs):
        t0 = time.process_time()
        lines(data)
        times.append((time.process_time() - t0) * 1000)
    times.sort()
    print(len(rows), times[len(times) // 2])


if __name__ == '__main__':
    main()
