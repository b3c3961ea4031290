// Every module of the page, evaluated together as the page does: a misspelt
// import, a name a module no longer exports or a failure while a module starts
// listening shows here, not as a page that stops loading.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { publicDir } from '../test-support/page-env.mjs';
import { installPlayerPage, pendingFetch } from '../test-support/player-env.mjs';

const { window } = installPlayerPage();
globalThis.fetch = pendingFetch().fetch; // start-up requests stay unanswered
globalThis.CSS = window.CSS ?? { escape: (text) => text };
window.matchMedia = () => ({ matches: true, addEventListener() {} });
after(() => window.close());

const scriptsDir = path.join(publicDir, 'scripts');
const modules = fs
  .readdirSync(scriptsDir, { recursive: true })
  .filter((file) => file.endsWith('.js'))
  .sort();

test('every module of the page loads beside the others', async () => {
  assert.ok(modules.length > 60, `only ${modules.length} modules found`);
  const failed = [];
  for (const file of modules) {
    try {
      await import(path.join(scriptsDir, file));
    } catch (error) {
      failed.push(`${file}: ${error.message}`);
    }
  }
  assert.deepEqual(failed, []);
});
