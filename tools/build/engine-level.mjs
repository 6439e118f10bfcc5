// The level of the window's engine, stated once: package.json's `browserslist` (Debian's Qt
// WebEngine 6.4, built on Chromium 102). The bundler's target and the engine-level lint of the
// built page both come from here.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import browserslist from 'browserslist';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const query = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8')).browserslist;

/** The browsers the page runs in, as browserslist names them (`chrome 102`). */
export const engineBrowsers = browserslist(query);

/** The same as esbuild targets (`chrome102`). */
export const esbuildTargets = engineBrowsers.map((b) => b.replace(' ', ''));

if (!engineBrowsers.length || engineBrowsers.some((b) => !/^chrome \d+$/.test(b))) {
  throw new Error(`package.json's browserslist must name the window's Chromium alone, not ${engineBrowsers.join(', ')}`);
}

/** The lowest Chromium version among them: what the page may use. */
export const chromiumLevel = Math.min(...engineBrowsers.map((b) => Number(b.slice(7))));
