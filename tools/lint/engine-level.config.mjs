// ESLint configuration of the engine-level lint: the built page code (bundles and page libraries)
// against the window's engine, Chromium at package.json's browserslist level. Two rules read the
// same settings: eslint-plugin-compat's web API tables, and newer-than-engine over the browser
// compatibility data for built-in objects and methods. Syntax newer than the engine does not parse
// (ES2022 is what Chromium 102 has in full).
import compat from 'eslint-plugin-compat';
import globals from 'globals';
import { engineBrowsers } from '../build/engine-level.mjs';
import newerThanEngine from './newer-than-engine.mjs';

export default [
  {
    files: ['**/*.js', '**/*.mjs'],
    plugins: { compat, engine: { rules: { 'newer-than-engine': newerThanEngine } } },
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      globals: { ...globals.browser, ...globals.worker },
    },
    linterOptions: { noInlineConfig: true, reportUnusedDisableDirectives: 'off' },
    settings: {
      browsers: engineBrowsers,
      lintAllEsApis: true,
      // Built code tests features in ways the rule's own detection does not see; a use behind
      // a test is reported all the same and looked at by hand.
      ignoreConditionalChecks: true,
      // Nothing is taken as supplied: what the page supplies itself (web/shared/engine-level.js)
      // takes the missing member's place at build time, so built code never names the member.
      polyfills: [],
    },
    rules: {
      'compat/compat': 'error',
      'engine/newer-than-engine': 'error',
    },
  },
];
