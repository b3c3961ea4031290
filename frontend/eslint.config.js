// Lint for the page, its tests, the end-to-end and desktop tests and the benches. Globs are relative to
// the repository's top folder: run it from there (scripts/lint.sh, or `npm run lint` here).
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { orvelLintConfig } from './eslint-rules/config.js';

export default orvelLintConfig(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..'));
