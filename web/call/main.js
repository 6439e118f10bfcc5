// The call module's entry: publishes `KestroCall` once the bridge is on the page; without the
// bridge it does nothing at all.
import { createController } from './runtime/controller.js';
import { createOverlay } from './overlay/overlay.js';

const bridge = globalThis.ostravelle;
if (bridge && typeof bridge.invoke === 'function' && !globalThis.KestroCall) {
  globalThis.KestroCall = createController({ bridge, makeOverlay: createOverlay });
}
