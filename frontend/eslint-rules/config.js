// The lint configuration for a checkout whose top folder is `root`: the page (browser globals, its own
// import and state-owner rules), the page's tests, the end-to-end and desktop tests and the benches
// (Node and browser globals: the functions they hand to a page run there). Globs are relative to `root`.
import path from 'node:path';
import js from '@eslint/js';
import globals from 'globals';
import importX, { createNodeResolver } from 'eslint-plugin-import-x';
import orvel, { readStateOwners } from './index.js';

const pageScripts = 'frontend/public/scripts/**/*.js';
const nodeFiles = [
  'frontend/test/**/*.mjs',
  'frontend/test-support/**/*.mjs',
  'frontend/fuzz/**/*.mjs',
  'frontend/eslint-rules/**/*.js',
  'frontend/*.{js,mjs}',
  'tests/**/*.mjs',
  'bench/**/*.mjs',
];

/**
 * @param {string} root the repository's top folder
 * @returns {import('eslint').Linter.Config[]}
 */
export function orvelLintConfig(root) {
  const scriptsDir = path.join(root, 'frontend', 'public', 'scripts');
  const ownersReadme = path.join(scriptsDir, 'README.md');
  // Throws, and so fails the lint, when the table is missing or malformed.
  const owners = Object.fromEntries(readStateOwners(ownersReadme));
  return [
    { ignores: ['**/node_modules/**', 'build/**', 'build-*/**', 'bench/out/**'] },
    js.configs.recommended,
    {
      files: [pageScripts, ...nodeFiles],
      plugins: { 'import-x': importX, orvel },
      languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
      settings: {
        'import-x/resolver-next': [createNodeResolver()],
        'import-x/extensions': ['.js', '.mjs'],
      },
      linterOptions: { reportUnusedDisableDirectives: 'error' },
      rules: {
        // Page tests and benches import the page's modules inside the page by its own addresses.
        'import-x/no-unresolved': ['error', { ignore: ['^/scripts/'] }],
        'import-x/named': 'error',
        'import-x/default': 'error',
        'import-x/namespace': 'error',
        'import-x/export': 'error',
        'import-x/no-cycle': ['error', { ignoreExternal: true }],
        'import-x/no-self-import': 'error',
        'import-x/no-duplicates': 'error',
        'no-unused-vars': ['error', { caughtErrors: 'none', ignoreRestSiblings: true }],
      },
    },
    {
      files: [pageScripts],
      languageOptions: { globals: { ...globals.browser } },
      rules: { 'orvel/state-owner': ['error', { root: scriptsDir, owners }] },
    },
    {
      files: nodeFiles,
      languageOptions: { globals: { ...globals.node, ...globals.browser } },
    },
  ];
}
