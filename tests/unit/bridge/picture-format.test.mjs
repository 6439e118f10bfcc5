// The header reader that runs before any picture decoder: the format from the bytes themselves and
// the declared size, refusing what is not a picture, what names no size and what declares too many
// pixels, on small pictures of each format and on damaged copies of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitWithin, readPictureHeader, sniffFormat } from '../../../web/bridge/files/picture-format.js';
import { gif, jpeg, pixels, png, webp } from '../../support/pictures.mjs';

test('each format is read from its bytes, with the size its header declares', async () => {
  const image = pixels(37, 21, [10, 200, 30]);
  const cases = [
    ['png', png(image)],
    ['jpeg', await jpeg(image)],
    ['gif', gif(37, 21, [10, 200, 30])],
    ['webp', await webp(image)],
    ['webp', await webp(image, { lossless: true })],
  ];
  for (const [format, bytes] of cases) {
    assert.equal(sniffFormat(bytes), format);
    assert.deepEqual(readPictureHeader(bytes), { format, width: 37, height: 21 }, format);
  }
});

test('what is not a picture, names no size or declares too many pixels is refused before decoding', async () => {
  const small = png(pixels(4, 4, [0, 0, 0]));
  const jpg = await jpeg(pixels(4, 4, [0, 0, 0]));
  const cases = [
    ['random bytes', Buffer.from('not a picture at all, only text'), /not a PNG, JPEG, GIF or WebP/],
    ['SVG', Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"/>'), /not a PNG, JPEG, GIF or WebP/],
    ['PNG cut inside its header', small.subarray(0, 20), /damaged/],
    ['PNG without IHDR first', Buffer.concat([small.subarray(0, 12), Buffer.from('tEXt'), small.subarray(16)]), /damaged/],
    ['JPEG cut before its frame header', jpg.subarray(0, 40), /damaged/],
    ['PNG of zero width', png(pixels(4, 4, [0, 0, 0]), { declared: { width: 0, height: 4 } }), /damaged/],
    ['PNG declaring 30000 × 30000', png(pixels(4, 4, [0, 0, 0]), { declared: { width: 30000, height: 30000 } }), /too large \(30000 × 30000\)/],
    ['GIF declaring 65535 × 65535', gif(4, 4, [0, 0, 0], { declared: { width: 65535, height: 65535 } }), /too large/],
  ];
  for (const [what, bytes, why] of cases) assert.match(readPictureHeader(bytes).err ?? '', why, what);
  assert.match(readPictureHeader(small, { maxBytes: 10 }).err, /too large/);
});

test('a picture is scaled to fit a square, keeping its ratio and never enlarged', () => {
  assert.deepEqual(fitWithin({ width: 4000, height: 3000 }, 520), { width: 520, height: 390 });
  assert.deepEqual(fitWithin({ width: 30, height: 900 }, 520), { width: 17, height: 520 });
  assert.deepEqual(fitWithin({ width: 40, height: 30 }, 520), { width: 40, height: 30 });
});
