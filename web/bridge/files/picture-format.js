// What a received picture is, read from its own bytes (never from the type its message names):
// the format from the file's signature and the width and height its header declares, before any
// decoder sees it. The limits a picture must keep to be decoded at all live here too.

/** The largest picture decoded, in bytes (as large as any file fetched). */
export const MAX_PICTURE_BYTES = 25 * 1024 * 1024;
/** The most pixels a picture may declare: 40 megapixels (e.g. 7,300 × 5,480). */
export const MAX_PICTURE_PIXELS = 40_000_000;

const u16be = (b, at) => (b[at] << 8) | b[at + 1];
const u16le = (b, at) => b[at] | (b[at + 1] << 8);
const u24le = (b, at) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b, at) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const ascii = (b, at, n) => String.fromCharCode(...b.subarray(at, at + n));

/** The format of `bytes`: 'png' | 'jpeg' | 'gif' | 'webp', or null for anything else. */
export function sniffFormat(bytes) {
  const b = bytes;
  if (b.length >= 8 && b[0] === 0x89 && ascii(b, 1, 3) === 'PNG' && b[4] === 0x0d && b[5] === 0x0a && b[6] === 0x1a && b[7] === 0x0a) return 'png';
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return 'jpeg';
  if (b.length >= 6 && (ascii(b, 0, 6) === 'GIF87a' || ascii(b, 0, 6) === 'GIF89a')) return 'gif';
  if (b.length >= 12 && ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP') return 'webp';
  return null;
}

function pngSize(b) {
  if (b.length < 24 || ascii(b, 12, 4) !== 'IHDR') return null;
  return { width: u32be(b, 16), height: u32be(b, 20) };
}

// The frame header (SOF0-3, 5-7, 9-11, 13-15) before the first scan.
function jpegSize(b) {
  let at = 2;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return null;
    const marker = b[at + 1];
    if (marker === 0xff) {
      at += 1; // fill byte
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null; // end of image or a scan before any frame
    const length = u16be(b, at + 2);
    if (length < 2) return null;
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) {
      if (at + 9 > b.length) return null;
      return { width: u16be(b, at + 7), height: u16be(b, at + 5) };
    }
    at += 2 + length;
  }
  return null;
}

function gifSize(b) {
  if (b.length < 10) return null;
  return { width: u16le(b, 6), height: u16le(b, 8) };
}

// The first chunk says: VP8X (the canvas), VP8L (lossless) or VP8 (lossy key frame).
function webpSize(b) {
  if (b.length < 30) return null;
  const chunk = ascii(b, 12, 4);
  if (chunk === 'VP8X') return { width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
  if (chunk === 'VP8L') {
    if (b[20] !== 0x2f) return null;
    const bits = (b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24)) >>> 0;
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (chunk === 'VP8 ') {
    if (b[23] !== 0x9d || b[24] !== 0x01 || b[25] !== 0x2a) return null;
    return { width: u16le(b, 26) & 0x3fff, height: u16le(b, 28) & 0x3fff };
  }
  return null;
}

const SIZE_OF = { png: pngSize, jpeg: jpegSize, gif: gifSize, webp: webpSize };

/**
 * The format and declared size of a picture, or the reason it is not decoded: not a picture this
 * page decodes, over the byte limit, a header that names no size, or more pixels than allowed.
 * @param {Uint8Array} bytes
 * @returns {{format: string, width: number, height: number} | {err: string}}
 */
export function readPictureHeader(bytes, { maxBytes = MAX_PICTURE_BYTES, maxPixels = MAX_PICTURE_PIXELS } = {}) {
  if (bytes.length > maxBytes) return { err: 'the picture is too large' };
  const format = sniffFormat(bytes);
  if (!format) return { err: 'it is not a PNG, JPEG, GIF or WebP picture' };
  const size = SIZE_OF[format](bytes);
  if (!size || !(size.width > 0) || !(size.height > 0)) return { err: 'the picture is damaged' };
  if (size.width * size.height > maxPixels) return { err: `the picture is too large (${size.width} × ${size.height})` };
  return { format, ...size };
}

/** Width and height at most `maxSide` each, the ratio kept (never enlarged). */
export function fitWithin({ width, height }, maxSide) {
  const scale = Math.min(1, maxSide / width, maxSide / height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}
