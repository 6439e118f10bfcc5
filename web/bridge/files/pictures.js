// Received pictures decoded in a dedicated worker on WebAssembly decoders (picture-worker.js), so
// no byte a peer sent reaches the engine's own image decoders and the page never waits on a decode.
// One picture at a time goes to the worker, each with a time limit. A worker whose decode failed,
// hung or crashed is ended and the next picture gets a fresh one (a decoder that met damaged input
// is not trusted again); an idle worker is ended too, which gives its decoders' memory back.
import { builtInWorkerUrl } from '../core/worker-url.js';

const WORKER_FILE = 'picture-worker.js';
export const DECODE_LIMIT_MS = 30000;
const IDLE_MS = 20000;

export const pictureWorkerUrl = () => builtInWorkerUrl(WORKER_FILE);

/** "Picture could not be shown": the reason a received picture is not drawn. */
export class PictureError extends Error {}

/**
 * @param {object} [opts]
 * @param {(() => string)|string} [opts.url]  the worker script
 * @param {number} [opts.limitMs]  longest decode before the worker is ended
 */
export function createPictureDecoder({ url = pictureWorkerUrl, limitMs = DECODE_LIMIT_MS, idleMs = IDLE_MS } = {}) {
  let worker = null;
  let idleTimer = null;
  let nextId = 1;
  let tail = Promise.resolve();

  function end() {
    worker?.terminate();
    worker = null;
  }

  function run(bytes, maxSide) {
    return new Promise((resolve, reject) => {
      clearTimeout(idleTimer);
      try {
        worker ??= new Worker(typeof url === 'function' ? url() : url);
      } catch {
        reject(new PictureError('pictures cannot be decoded here'));
        return;
      }
      const id = nextId++;
      const mine = worker;
      const finish = (fn, value, keep) => {
        clearTimeout(timer);
        mine.onmessage = mine.onerror = null;
        if (!keep && worker === mine) end();
        if (worker) idleTimer = setTimeout(end, idleMs);
        fn(value);
      };
      const timer = setTimeout(() => finish(reject, new PictureError('the picture took too long to decode'), false), limitMs);
      mine.onmessage = (e) => {
        const data = e.data ?? {};
        if (data.id !== id) return;
        if (data.bitmap) finish(resolve, { bitmap: data.bitmap, width: data.width, height: data.height }, true);
        else finish(reject, new PictureError(data.err || 'the picture is damaged'), false);
      };
      mine.onerror = (e) => {
        e.preventDefault?.();
        finish(reject, new PictureError('the picture is damaged'), false);
      };
      // The bytes are copied for the worker: the caller keeps its own (to save the file).
      const copy = bytes.slice().buffer;
      mine.postMessage({ id, bytes: copy, maxSide }, [copy]);
    });
  }

  return {
    /**
     * Decodes a picture, scaled to at most `maxSide` pixels each way.
     * @param {Uint8Array} bytes @param {{maxSide?: number}} [opts]
     * @returns {Promise<{bitmap: ImageBitmap, width: number, height: number}>}  width and height
     *   are the picture's own; the bitmap's are scaled. Fails with a PictureError.
     */
    decode(bytes, { maxSide = 0 } = {}) {
      const job = tail.then(() => run(bytes, maxSide));
      tail = job.catch(() => {});
      return job;
    },
    /** Ends the worker (at sign-out). */
    close() {
      clearTimeout(idleTimer);
      end();
    },
  };
}
