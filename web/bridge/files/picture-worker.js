// Decodes received pictures away from the page's main thread and away from the engine's own image
// decoders: PNG, JPEG and WebP on WebAssembly builds of libpng/mozjpeg/libwebp carried inside this
// script (nothing is fetched), GIF in script (its first frame). The format and size come from the
// picture's own header, checked before a decoder runs. The pixels go back as an ImageBitmap made
// from raw pixels, scaled down to the size asked for.
// Request: { id, bytes: ArrayBuffer, maxSide }. Answer: { id, bitmap, width, height } (the
// picture's own size) or { id, err }.
import decodeJpeg, { init as initJpeg } from '@jsquash/jpeg/decode.js';
import decodePng, { init as initPng } from '@jsquash/png/decode.js';
import decodeWebp, { init as initWebp } from '@jsquash/webp/decode.js';
import { decompressFrame, parseGIF } from 'gifuct-js';
import jpegWasm from '@jsquash/jpeg/codec/dec/mozjpeg_dec.wasm';
import pngWasm from '@jsquash/png/codec/pkg/squoosh_png_bg.wasm';
import webpWasm from '@jsquash/webp/codec/dec/webp_dec.wasm';
import { MAX_PICTURE_PIXELS, fitWithin, readPictureHeader } from './picture-format.js';

// The bundled module bytes are compiled at first use of each format; the glue code is told where
// its .wasm "is" only so that it never builds an address from the script's location.
const located = { locateFile: (path) => path };
const ready = {};
function codec(format) {
  if (ready[format]) return ready[format];
  if (format === 'jpeg') initJpeg(new WebAssembly.Module(jpegWasm), located);
  if (format === 'webp') initWebp(new WebAssembly.Module(webpWasm), located);
  if (format === 'png') initPng(new WebAssembly.Module(pngWasm));
  ready[format] = true;
  return true;
}

// The first frame of a GIF, drawn on its logical screen.
function decodeGif(bytes) {
  const gif = parseGIF(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  const frame = gif.frames.find((f) => f.image);
  if (!frame) throw new Error('no frame');
  const d = frame.image.descriptor;
  if (!(d.width > 0 && d.height > 0) || d.width * d.height > MAX_PICTURE_PIXELS) throw new Error('frame too large');
  const { width, height } = gif.lsd;
  const { patch, dims } = decompressFrame(frame, gif.gct, true);
  const out = new Uint8ClampedArray(width * height * 4);
  const rows = Math.min(dims.height, height - dims.top);
  const cols = Math.min(dims.width, width - dims.left);
  for (let y = 0; y < rows; y++) {
    const from = y * dims.width * 4;
    out.set(patch.subarray(from, from + cols * 4), ((dims.top + y) * width + dims.left) * 4);
  }
  return new ImageData(out, width, height);
}

async function decode(format, bytes) {
  if (format === 'gif') return decodeGif(bytes);
  codec(format);
  if (format === 'jpeg') return decodeJpeg(bytes.buffer);
  if (format === 'png') return decodePng(bytes.buffer);
  return decodeWebp(bytes.buffer);
}

self.onmessage = async (e) => {
  const { id, bytes: buffer, maxSide } = e.data ?? {};
  const bytes = new Uint8Array(buffer);
  const head = readPictureHeader(bytes);
  if (head.err) {
    self.postMessage({ id, err: head.err });
    return;
  }
  let pixels;
  try {
    pixels = await decode(head.format, bytes);
  } catch {
    self.postMessage({ id, err: 'the picture is damaged' });
    return;
  }
  if (!pixels || !(pixels.width > 0) || pixels.width * pixels.height > MAX_PICTURE_PIXELS) {
    self.postMessage({ id, err: 'the picture is damaged' });
    return;
  }
  const fit = fitWithin(pixels, Number(maxSide) > 0 ? Number(maxSide) : Math.max(pixels.width, pixels.height));
  const scaled = fit.width !== pixels.width || fit.height !== pixels.height;
  const bitmap = await createImageBitmap(pixels, scaled ? { resizeWidth: fit.width, resizeHeight: fit.height, resizeQuality: 'high' } : {});
  self.postMessage({ id, bitmap, width: pixels.width, height: pixels.height }, [bitmap]);
};
