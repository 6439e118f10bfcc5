// The bridge script: installs `ostravelle` synchronously; everything else stays in this scope.
import { createBridge } from './bridge.js';

globalThis.ostravelle = createBridge();
