// The page's own lint rule (only a state field's owner writes it), the owner table it reads, and the
// whole lint configuration failing on planted faults: an import circle, a foreign write to a state
// field and misspelt imports.
import { after, describe, it, test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ESLint, RuleTester } from 'eslint';
import stateOwner, { readStateOwners } from '../eslint-rules/state-owner.js';
import { orvelLintConfig } from '../eslint-rules/config.js';

RuleTester.describe = describe;
RuleTester.it = it;

const root = path.join(process.cwd(), 'virtual-scripts');
const owners = {
  queue: 'queue/queue-manager.js',
  currentIndex: 'queue/queue-manager.js',
  lyricsCache: 'player/lyrics-data.js',
  currentSongId: 'state.js',
};
const options = [{ root, owners }];
const inFile = (file) => path.join(root, file);
const imported = "import { state } from '../state.js';\n";

const ruleTester = new RuleTester({ languageOptions: { ecmaVersion: 2024, sourceType: 'module' } });

const withOptions = (cases) => cases.map((item) => ({ options, ...item }));

ruleTester.run('state-owner', stateOwner, {
  valid: withOptions([
    {
      name: 'the owner writes its fields every way',
      filename: inFile('queue/queue-manager.js'),
      code:
        imported +
        'state.queue.push(1); state.queue = []; state.currentIndex++; state.currentIndex += 2;' +
        ' state.queue[0].title = "x"; delete state.queue[0];',
    },
    {
      name: 'other modules read, copy and call non-mutating methods',
      filename: inFile('ui/view.js'),
      code:
        imported +
        'const n = state.queue.length; const sorted = state.queue.slice().sort();' +
        ' show(state.currentIndex, state.queue.map((s) => s.title), state.lyricsCache.get("a"));' +
        ' let local = state.currentIndex; local = 3; const copy = [...state.queue]; copy.push(n, sorted, local);',
    },
    {
      name: 'the state module initialises fields at its top level',
      filename: inFile('state.js'),
      code: 'export const state = createState(); state.queue = []; state.lyricsCache.set("a", 1);',
    },
    {
      name: 'the state module writes the fields it owns',
      filename: inFile('state.js'),
      code: 'export const state = {}; export function reset() { state.currentSongId = ""; }',
    },
    {
      name: 'a local record named state is not the page state',
      filename: inFile('ui/view.js'),
      code: 'const state = {}; state.queue = 1; state.nowhere = 2;',
    },
    {
      name: 'a `state` from another module is not the page state',
      filename: inFile('ui/view.js'),
      code: "import { state } from './state.js'; state.queue = 1;",
    },
    {
      name: 'files outside the scripts folder are not checked',
      filename: path.join(process.cwd(), 'elsewhere', 'tool.js'),
      code: "import { state } from '../virtual-scripts/state.js'; state.queue = 1;",
    },
  ]),
  invalid: withOptions([
    ...[
      ['assignment', 'state.currentIndex = 1;', 'currentIndex'],
      ['compound assignment', 'state.currentIndex -= 1;', 'currentIndex'],
      ['increment', 'state.currentIndex++;', 'currentIndex'],
      ['decrement before', '--state.currentIndex;', 'currentIndex'],
      ['delete', 'delete state.queue;', 'queue'],
      ['a deeper field', 'state.queue[0].title = "x";', 'queue'],
      ['a string-named field', 'state["currentIndex"] = 1;', 'currentIndex'],
      ...['push', 'pop', 'shift', 'unshift', 'splice', 'sort', 'reverse', 'fill', 'copyWithin'].map(
        (method) => [`${method} on an array`, `state.queue.${method}(1);`, 'queue'],
      ),
      ['set on a map', 'state.lyricsCache.set("a", 1);', 'lyricsCache'],
      ['clear on a map', 'state.lyricsCache.clear();', 'lyricsCache'],
      ['array destructuring', '[state.currentIndex] = [1];', 'currentIndex'],
      ['object destructuring', '({ at: state.currentIndex = 0 } = next);', 'currentIndex'],
      ['for-of head', 'for (state.currentIndex of [1, 2]) ;', 'currentIndex'],
      ['Object.assign onto a field', 'Object.assign(state.queue, more);', 'queue'],
      ['inside a function', 'export function go() { state.currentIndex = 0; }', 'currentIndex'],
    ].map(([name, write, field]) => ({
      name: `foreign write: ${name}`,
      filename: inFile('ui/view.js'),
      code: imported + write,
      errors: [{ messageId: 'foreignWrite', data: { field, owner: owners[field] } }],
    })),
    {
      name: 'an aliased import is still the state',
      filename: inFile('search/search.js'),
      code: "import { state as page } from '../state.js'; page.queue.push(1);",
      errors: [{ messageId: 'foreignWrite' }],
    },
    {
      name: 'the state module writes a field it does not own inside a function',
      filename: inFile('state.js'),
      code: 'export const state = {}; export function reset() { state.currentIndex = -1; }',
      errors: [{ messageId: 'foreignWrite' }],
    },
    {
      name: 'a field missing from the table',
      filename: inFile('queue/queue-manager.js'),
      code: imported + 'state.nowhere = 1; state.queue = [];',
      errors: [{ messageId: 'unknownField', data: { field: 'nowhere' } }],
    },
    {
      name: 'writes whose field cannot be named',
      filename: inFile('queue/queue-manager.js'),
      code: imported + 'state[key] = 1; Object.assign(state, { queue: [] });',
      errors: [{ messageId: 'unnamedWrite' }, { messageId: 'unnamedWrite' }],
    },
  ]),
});

describe('the owner table', () => {
  // One folder for the file's tables, removed when they are done.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-owners-'));
  after(() => fs.rmSync(dir, { recursive: true, force: true }));
  let tables = 0;
  const readme = (text) => {
    const file = path.join(dir, `README-${(tables += 1)}.md`);
    fs.writeFileSync(file, text);
    return file;
  };
  const table = (...rows) =>
    [
      '# Page',
      '',
      '## State owners',
      '',
      '| Fields | Owner | What |',
      '|---|---|---|',
      ...rows,
    ].join('\n');

  test('reads every field of every row, up to the next section', () => {
    const file = readme(
      table(
        '| `queue`, `currentIndex` | `queue/queue-manager.js` | the queue |',
        '| `syncedLyrics` | `player/lyrics-data.js` | lyrics, with a | in prose? no |',
      ) + '\n\n## Events\n\n| Fields | Owner | What |\n|---|---|---|\n| `ignored` | `x.js` | |\n',
    );
    assert.deepEqual(Object.fromEntries(readStateOwners(file)), {
      queue: 'queue/queue-manager.js',
      currentIndex: 'queue/queue-manager.js',
      syncedLyrics: 'player/lyrics-data.js',
    });
  });

  const faults = [
    ['no section', '# Page\n\nNothing here.\n', /no "## State owners" section/],
    ['an empty table', table(), /table is empty/],
    ['a wrong header', '## State owners\n\n| Field | Module |\n|---|---|\n', /header must be/],
    [
      'an owner without backticks',
      table('| `queue` | queue/queue-manager.js | q |'),
      /:7: expected/,
    ],
    ['fields without backticks', table('| queue | `queue/queue-manager.js` | q |'), /:7: expected/],
    [
      'a field with two owners',
      table('| `queue` | `a.js` | |', '| `queue` | `b.js` | |'),
      /:8: `queue` already has the owner a\.js/,
    ],
  ];
  for (const [name, text, message] of faults) {
    test(`refuses ${name}`, () => assert.throws(() => readStateOwners(readme(text)), message));
  }
});

// A checkout-shaped folder holding a small page with one fault of each kind, linted with the real
// configuration: each fault is reported by its rule, and the clean modules stay clean.
test('the lint configuration fails on planted faults and passes clean modules', async () => {
  const top = fs.mkdtempSync(path.join(os.tmpdir(), 'orvel-lint-'));
  const files = {
    'README.md': [
      '## State owners',
      '',
      '| Fields | Owner | What |',
      '|---|---|---|',
      '| `queue` | `queue/queue-manager.js` | the queue |',
    ].join('\n'),
    'state.js': 'export const state = { queue: [] };\n',
    'queue/queue-manager.js':
      "import { state } from '../state.js';\nexport function addToQueue(song) {\n  state.queue.push(song);\n}\n",
    'ui/clean.js':
      "import { state } from '../state.js';\nimport { addToQueue } from '../queue/queue-manager.js';\n" +
      'export const queued = () => state.queue.length;\nexport const add = (song) => addToQueue(song);\n',
    'ui/foreign-write.js':
      "import { state } from '../state.js';\nexport function drop() {\n  state.queue.pop();\n}\n",
    'ui/circle-a.js': "import { b } from './circle-b.js';\nexport const a = () => b;\n",
    'ui/circle-b.js': "import { a } from './circle-a.js';\nexport const b = () => a;\n",
    'ui/misspelt-name.js':
      "import { addToQeue } from '../queue/queue-manager.js';\nexport const go = () => addToQeue(1);\n",
    'ui/misspelt-path.js':
      "import { addToQueue } from '../queue/queue-manger.js';\nexport const go = () => addToQueue(1);\n",
  };
  const scriptsDir = path.join(top, 'frontend', 'public', 'scripts');
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(scriptsDir, name)), { recursive: true });
    fs.writeFileSync(path.join(scriptsDir, name), text);
  }
  try {
    const eslint = new ESLint({
      cwd: top,
      overrideConfigFile: true,
      overrideConfig: orvelLintConfig(top),
    });
    const results = await eslint.lintFiles(['frontend/public/scripts']);
    const found = Object.fromEntries(
      results.map((result) => [
        path.relative(scriptsDir, result.filePath),
        [...new Set(result.messages.map((message) => message.ruleId ?? message.message))].sort(),
      ]),
    );
    assert.deepEqual(found, {
      'state.js': [],
      'queue/queue-manager.js': [],
      'ui/clean.js': [],
      'ui/foreign-write.js': ['orvel/state-owner'],
      'ui/circle-a.js': ['import-x/no-cycle'],
      'ui/circle-b.js': ['import-x/no-cycle'],
      'ui/misspelt-name.js': ['import-x/named'],
      'ui/misspelt-path.js': ['import-x/no-unresolved'],
    });
  } finally {
    fs.rmSync(top, { recursive: true, force: true });
  }
});
