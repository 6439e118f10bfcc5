// Pictures made for tests and benchmarks, in Node: PNG and GIF written here, JPEG and WebP through
// the WebAssembly encoders of the image codec packages. Pixels are RGBA rows ({data, width, height}).
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { deflateSync } from 'node:zlib';
import encodeJpegWasm, { init as initJpeg } from '@jsquash/jpeg/encode.js';
import encodeWebpWasm, { init as initWebp } from '@jsquash/webp/encode.js';

const require = createRequire(import.meta.url);
const wasmModule = (path) => new WebAssembly.Module(readFileSync(require.resolve(path)));

/** Pixels of one colour, or of `fill(x, y) -> [r, g, b]`. */
export function pixels(width, height, fill) {
  const data = new Uint8ClampedArray(width * height * 4);
  const at = typeof fill === 'function' ? fill : () => fill;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b] = at(x, y);
      data.set([r, g, b, 255], (y * width + x) * 4);
    }
  }
  return { data, width, height };
}

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
const pngChunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
};

/** An RGB PNG; `declared` writes another width and height into its header than its rows have. */
export function png({ data, width, height }, { declared = null } = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(declared?.width ?? width, 0);
  header.writeUInt32BE(declared?.height ?? height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const line = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      const at = (y * width + x) * 4;
      line.set([data[at], data[at + 1], data[at + 2]], 1 + x * 3);
    }
    rows.push(line);
  }
  const idat = deflateSync(Buffer.concat(rows), { level: 1 });
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header), pngChunk('IDAT', idat), pngChunk('IEND', Buffer.alloc(0))]);
}

/** An RGB PNG of random pixels, which do not compress: about width × height × 3 bytes. */
export function noisePng(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = randomBytes((1 + width * 3) * height);
  for (let y = 0; y < height; y++) rows[y * (1 + width * 3)] = 0;
  const idat = deflateSync(rows, { level: 0 });
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), pngChunk('IHDR', header), pngChunk('IDAT', idat), pngChunk('IEND', Buffer.alloc(0))]);
}

/**
 * A GIF of one colour (a 4-colour table, the colour first). Its LZW stream sends a clear code before
 * every pixel, so codes stay 3 bits wide: valid, if not small.
 */
export function gif(width, height, [r, g, b], { declared = null } = {}) {
  const out = [];
  const u16 = (n) => out.push(n & 0xff, n >> 8);
  out.push(...Buffer.from('GIF89a'));
  u16(declared?.width ?? width);
  u16(declared?.height ?? height);
  out.push(0xf1, 0, 0); // global table of 4 colours
  out.push(r, g, b, 0, 0, 0, 255, 255, 255, 128, 128, 128);
  out.push(0x2c);
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  out.push(0, 2); // no local table; LZW minimum code size 2
  const codes = [];
  for (let i = 0; i < width * height; i++) codes.push(4, 0);
  codes.push(5);
  const bytes = [];
  let acc = 0;
  let bits = 0;
  for (const code of codes) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      bytes.push(acc & 0xff);
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) bytes.push(acc & 0xff);
  for (let at = 0; at < bytes.length; at += 255) {
    const block = bytes.slice(at, at + 255);
    out.push(block.length, ...block);
  }
  out.push(0, 0x3b);
  return Buffer.from(out);
}

let jpegReady, webpReady;
/** A JPEG of `image` at `quality` (0-100). */
export async function jpeg(image, quality = 85) {
  jpegReady ??= initJpeg(wasmModule('@jsquash/jpeg/codec/enc/mozjpeg_enc.wasm'));
  await jpegReady;
  return Buffer.from(await encodeJpegWasm(image, { quality }));
}

/** A WebP of `image` at `quality` (0-100); `lossless` for a lossless one. */
export async function webp(image, { quality = 80, lossless = false } = {}) {
  webpReady ??= initWebp(wasmModule('@jsquash/webp/codec/enc/webp_enc_simd.wasm'));
  await webpReady;
  return Buffer.from(await encodeWebpWasm(image, { quality, lossless: lossless ? 1 : 0 }));
}
