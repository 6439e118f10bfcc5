// Where tests find the test build and which loopback ports it was configured for. A test build
// is configured by tools/configure-test-build.sh with the same port base.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const buildDir = process.env.KESTRO_BUILD_DIR ?? join(repoRoot, 'build-test');
export const portBase = Number(process.env.KESTRO_TEST_PORT_BASE ?? 17700);
export const vectorsDir = join(repoRoot, 'tests', 'vectors');

export const ports = {
  serve: portBase,
  relays: [portBase + 1, portBase + 2, portBase + 3],
  spareRelays: [portBase + 4, portBase + 5],
  gateway: portBase + 10,
  nip05: portBase + 11,
  // The Blossom file server the test build names as its default.
  blossom: portBase + 14,
  // Nothing ever listens here: a service that cannot be reached.
  closed: portBase + 12,
  https: portBase + 20,
  debug: portBase + 30,
};

export const relayUrls = ports.relays.map((p) => `ws://127.0.0.1:${p}`);
export const gatewayUrl = `http://127.0.0.1:${ports.gateway}`;

// A public test-vector file from tests/vectors (each names the document it was copied from).
export function readVectors(name) {
  return JSON.parse(readFileSync(join(vectorsDir, name), 'utf8'));
}
