// Address-book entries from a vCard file: one {name, phone} per telephone number of every card.
// Each card is read on its own, so one malformed card does not cost the others.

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

// All entries of a file; `parse` turns one card's text into its jCard form (and may throw).
export function vcardEntries(fileText, parse) {
  const entries = [];
  for (const card of splitCards(fileText)) {
    let parsed;
    try {
      parsed = parse(card);
    } catch {
      continue;
    }
    for (const jcard of Array.isArray(parsed?.[0]) ? parsed : [parsed]) entries.push(...entriesOfCard(jcard));
  }
  return entries;
}
