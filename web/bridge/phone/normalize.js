// Phone numbers in E.164 form: "+" and 7 to 15 digits, the first not 0.

export function normalisePhone(input) {
  const text = String(input ?? '').trim();
  if (!text) throw new Error('empty phone');
  const kept = text.replace(/[^0-9+]/g, '');
  if (!kept) throw new Error('empty phone');
  let e164;
  if (kept.startsWith('+')) e164 = '+' + kept.slice(1).replace(/^0+/, '');
  else if (kept.startsWith('00')) e164 = '+' + kept.slice(2).replace(/^0+/, '');
  else throw new Error('include a + country code, e.g. +15551234567');
  if (!/^\+[1-9][0-9]{6,14}$/.test(e164)) throw new Error('phone must be 7-15 digits after the country code');
  return e164;
}
