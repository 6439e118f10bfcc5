// Address-book entries from a vCard file: one {name, phone} per telephone number of every card.
// Each card is read on its own, so one malformed card does not cost the others. The parser reads
// vCard 3.0 and 4.0; a card it refuses (vCard 2.1 writes bare parameters such as `TEL;CELL:`) is
// read line by line instead.

// The card texts of a file: everything before the first BEGIN:VCARD is dropped; a card without
// its END:VCARD runs to the next BEGIN:VCARD and is closed there.
export function splitCards(text) {
  const parts = String(text ?? '').split(/^[ \t]*BEGIN:VCARD[ \t]*\r?$/im);
  parts.shift();
  return parts.map((body) => {
    const end = body.search(/^[ \t]*END:VCARD[ \t]*\r?$/im);
    const inner = end === -1 ? body : body.slice(0, end);
    return `BEGIN:VCARD${inner.replace(/\s+$/, '')}\r\nEND:VCARD\r\n`;
  });
}

const text = (v) => (Array.isArray(v) ? v.filter((x) => typeof x === 'string' && x.trim()).join(' ') : String(v ?? ''));

// A card as the parser gives it: ["vcard", [[name, params, type, value...], ...], []].
export function entriesOfCard(jcard) {
  if (!Array.isArray(jcard) || String(jcard[0]).toLowerCase() !== 'vcard' || !Array.isArray(jcard[1])) return [];
  const props = jcard[1].filter(Array.isArray);
  const first = (name) => props.find((p) => String(p[0]).toLowerCase() === name);
  const fn = first('fn');
  let name = fn ? text(fn[3]).trim() : '';
  if (!name) {
    // Without a formatted name, the structured one: given and family names.
    const n = first('n');
    const parts = n && Array.isArray(n[3]) ? n[3] : [];
    name = [parts[1], parts[0]].map(text).filter((s) => s.trim()).join(' ').trim();
  }
  const entries = [];
  for (const p of props) {
    if (String(p[0]).toLowerCase() !== 'tel') continue;
    for (const value of p.slice(3)) {
      const phone = text(value).replace(/^tel:/i, '').split(';')[0].trim();
      if (phone) entries.push({ name, phone });
    }
  }
  return entries;
}

// Quoted-printable text (vCard 2.1's `ENCODING=QUOTED-PRINTABLE`) as UTF-8.
function decodeQuotedPrintable(value) {
  const bytes = [];
  const raw = value.replace(/=\r?\n/g, '');
  for (let i = 0; i < raw.length; i++) {
    const hex = raw[i] === '=' ? raw.slice(i + 1, i + 3) : '';
    if (/^[0-9a-f]{2}$/i.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      bytes.push(...new TextEncoder().encode(raw[i]));
    }
  }
  return new TextDecoder().decode(new Uint8Array(bytes));
}

// The logical lines of a card: folded lines (a continuation starts with a space or tab) joined,
// and a quoted-printable value's soft line breaks (a line ending in "=") joined too.
function unfold(cardText) {
  const lines = [];
  for (const line of cardText.split(/\r?\n/)) {
    const last = lines.length - 1;
    if (last >= 0 && /^[ \t]/.test(line)) lines[last] += line.slice(1);
    else if (last >= 0 && /ENCODING=QUOTED-PRINTABLE/i.test(lines[last]) && lines[last].endsWith('=')) lines[last] += '\n' + line;
    else lines.push(line);
  }
  return lines;
}

// A card read line by line: its formatted (else structured) name and every TEL value, whatever
// its parameters. Returns the same entries as `entriesOfCard`.
export function entriesOfCardLines(cardText) {
  const props = [];
  for (const line of unfold(cardText)) {
    const m = /^(?:[\w-]+\.)?([A-Za-z-]+)((?:;[^:]*)?):([\s\S]*)$/.exec(line);
    if (!m) continue;
    const params = m[2];
    let value = m[3];
    if (/ENCODING=QUOTED-PRINTABLE/i.test(params)) value = decodeQuotedPrintable(value);
    props.push({ name: m[1].toLowerCase(), value });
  }
  const unescape = (v) => v.replace(/\\([,;\\])/g, '$1').replace(/\\n/gi, ' ');
  const fn = props.find((p) => p.name === 'fn');
  let name = fn ? unescape(fn.value).trim() : '';
  if (!name) {
    const n = props.find((p) => p.name === 'n');
    const parts = n ? n.value.split(';').map(unescape) : [];
    name = [parts[1], parts[0]].filter((s) => s && s.trim()).join(' ').trim();
  }
  return props
    .filter((p) => p.name === 'tel')
    .map((p) => ({ name, phone: p.value.replace(/^tel:/i, '').split(';')[0].trim() }))
    .filter((e) => e.phone);
}

// All entries of a file; `parse` turns one card's text into its jCard form (and may throw).
export function vcardEntries(fileText, parse) {
  const entries = [];
  for (const card of splitCards(fileText)) {
    let parsed;
    try {
      parsed = parse(card);
    } catch {
      entries.push(...entriesOfCardLines(card));
      continue;
    }
    for (const jcard of Array.isArray(parsed?.[0]) ? parsed : [parsed]) entries.push(...entriesOfCard(jcard));
  }
  return entries;
}
