// The page's modules reach each other's operations by name (player/hooks.js).
// This loads every module of the page and checks that each operation name that
// some module calls is provided by one, so a renamed or forgotten operation is
// found here instead of by a user whose click does nothing; and that calling an
// unprovided operation reports it.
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
const sources = Object.fromEntries(
  modules.map((file) => [file, fs.readFileSync(path.join(scriptsDir, file), 'utf8')]),
);

// Operations that are called today but belong to areas still being built, with
// the area that will provide them. Once its area lands, the entry goes.
const pendingOperations = {
  // none: every operation a module calls is provided
};

// Every operation name a module calls. Literal names are read from the calls;
// the entry module's few helpers that take a name are read from their uses.
function calledOperations() {
  const called = new Map(); // name -> first module calling it
  const note = (name, file) => {
    if (!called.has(name)) called.set(name, file);
  };
  const literalCall = /\b(?:callOperation|getOperation)\(\s*['"]([A-Za-z_$][\w$]*)['"]/g;
  const namedCall = /\b(?:callOperation|getOperation)\(\s*([A-Za-z_$][\w$]*)\s*[,)]/g;
  const indirections = {
    'player/hooks.js': [],
    'app.js': [
      /\bopen(?:Static|Unrecorded)View\([^,]+,\s*'(\w+)'(?:,\s*'(\w+)')?\)/g,
      /return \['(\w+)'/g,
    ],
  };
  for (const [file, source] of Object.entries(sources)) {
    for (const [, name] of source.matchAll(literalCall)) note(name, file);
    for (const [, variable] of source.matchAll(namedCall)) {
      assert.ok(
        file in indirections,
        `${file} calls an operation through the variable "${variable}"; teach this test its names`,
      );
    }
    for (const pattern of indirections[file] || []) {
      for (const match of source.matchAll(pattern))
        match
          .slice(1)
          .filter(Boolean)
          .forEach((name) => note(name, file));
    }
  }
  return called;
}

test('every operation a module calls is provided by a module of the page', async (t) => {
  const hooks = await import('../public/scripts/player/hooks.js');
  for (const file of modules) await import(path.join(scriptsDir, file));

  const called = calledOperations();
  assert.ok(
    called.size > 40,
    `only ${called.size} operation names found: the scan no longer sees the calls`,
  );
  const missing = [...called]
    .filter(([name]) => !hooks.hasOperation(name) && !(name in pendingOperations))
    .map(([name, file]) => `${name} (called in ${file})`);
  assert.deepEqual(missing, [], 'called, and no module provides them');

  // Areas land at their own pace; an entry that is now provided is only reported,
  // so that the landing of an area does not break this test for everyone else.
  const landed = Object.keys(pendingOperations).filter(
    (name) => hooks.hasOperation(name) || !called.has(name),
  );
  if (landed.length > 0)
    t.diagnostic(`provided now, remove from pendingOperations: ${landed.join(', ')}`);
});

test('a call to an operation that nobody provides logs an error and answers nothing', async () => {
  const hooks = await import('../public/scripts/player/hooks.js');
  const logged = [];
  const original = console.error;
  console.error = (...args) => logged.push(args.join(' '));
  try {
    assert.equal(hooks.callOperation('noSuchOperation', 1), undefined);
    assert.equal(hooks.getOperation('noSuchOperationEither'), undefined);
  } finally {
    console.error = original;
  }
  assert.deepEqual(logged, [
    'No module provides the operation "noSuchOperation".',
    'No module provides the operation "noSuchOperationEither".',
  ]);
});
