// The most text one message keeps. Anyone can write to anyone, so a record's text is bounded before
// it is stored: what lies beyond the bound is cut, and the cut is marked so the reader sees that the
// message went on.

/** UTF-8 bytes of a message's text that are kept, the mark included. */
export const TEXT_MAX_BYTES = 64 * 1024;
export const CUT_MARK = '… [cut]';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

/**
 * `text` when its UTF-8 form fits in `maxBytes`; otherwise its longest beginning that fits with the
 * mark after it, never splitting a character.
 */
export function capText(text, maxBytes = TEXT_MAX_BYTES) {
  // A UTF-16 code unit is at most three bytes of UTF-8: short texts need no encoding.
  if (typeof text !== 'string' || text.length * 3 <= maxBytes) return text;
  // Only the part that can fit is encoded: beyond `maxBytes` code units there is nothing to keep.
  const head = encoder.encode(text.slice(0, maxBytes + 1));
  if (head.length <= maxBytes && text.length <= maxBytes) return text;
  let end = Math.max(0, maxBytes - encoder.encode(CUT_MARK).length);
  // Back over continuation bytes (10xxxxxx) to the start of the character the bound falls in.
  while (end > 0 && (head[end] & 0xc0) === 0x80) end--;
  return decoder.decode(head.subarray(0, end)) + CUT_MARK;
}

/** Caps a message record's text in place (the record announced is the record stored); returns it. */
export function withCappedText(record) {
  if (record && typeof record.text === 'string') record.text = capText(record.text);
  return record;
}
