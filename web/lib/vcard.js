// vCard reader (RFC 6350 and 2426 via ical.js), served as messenger/lib/vcard.js.
import ICAL from 'ical.js';

export function parse(text) {
  return ICAL.parse(text);
}
