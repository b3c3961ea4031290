import { test, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { memoryStorage } from '../test-support/page-env.mjs';
import {
  safeGetStorage,
  safeSetStorage,
  safeGetJSON,
  safeGetList,
  safeSetJSON,
  safeRemoveStorage,
} from '../public/scripts/utils/storage.js';

afterEach(() => {
  delete globalThis.localStorage;
});

test('reads give the stored value or the fallback', () => {
  globalThis.localStorage = memoryStorage({
    text: 'hello',
    empty: '',
    json: '{"a":[1,2]}',
    broken: '{"a":',
    nul: 'null',
    list: '[1,"a"]',
  });
  const cases = [
    [() => safeGetStorage('text', 'fb'), 'hello'],
    [() => safeGetStorage('empty', 'fb'), ''],
    [() => safeGetStorage('absent', 'fb'), 'fb'],
    [() => safeGetJSON('json', 'fb'), { a: [1, 2] }],
    [() => safeGetJSON('broken', 'fb'), 'fb'],
    [() => safeGetJSON('empty', 'fb'), 'fb'],
    [() => safeGetJSON('absent', 'fb'), 'fb'],
    [() => safeGetJSON('nul', 'fb'), null],
    // a list where one belongs; a record, damaged text, null or nothing read as an empty list
    [() => safeGetList('list'), [1, 'a']],
    [() => safeGetList('json'), []],
    [() => safeGetList('broken'), []],
    [() => safeGetList('nul'), []],
    [() => safeGetList('absent'), []],
  ];
  for (const [read, expected] of cases) assert.deepEqual(read(), expected, read.toString());
});

test('storage that throws gives fallbacks and ignores writes', () => {
  globalThis.localStorage = memoryStorage({ key: 'v' }, { failing: true });
  assert.equal(safeGetStorage('key', 'fb'), 'fb');
  assert.deepEqual(safeGetJSON('key', []), []);
  assert.doesNotThrow(() => safeSetStorage('key', 'x'));
  assert.doesNotThrow(() => safeSetJSON('key', { a: 1 }));
  assert.doesNotThrow(() => safeRemoveStorage('key'));
  // A getter for localStorage that itself throws (storage disabled by policy).
  delete globalThis.localStorage;
  Object.defineProperty(globalThis, 'localStorage', {
    configurable: true,
    get() {
      throw new Error('denied');
    },
  });
  assert.equal(safeGetStorage('key', 'fb'), 'fb');
  assert.doesNotThrow(() => safeSetJSON('key', 1));
});

test('a write that does not fit keeps the previous value', () => {
  const storage = memoryStorage({}, { quota: 20 });
  globalThis.localStorage = storage;
  safeSetJSON('list', [1, 2, 3]);
  assert.equal(storage.data.get('list'), '[1,2,3]');
  safeSetJSON('list', new Array(50).fill(9));
  assert.equal(storage.data.get('list'), '[1,2,3]');
  safeSetStorage('word', 'x'.repeat(21));
  assert.equal(storage.data.has('word'), false);
});

test('values that cannot become JSON leave the stored value alone', () => {
  const storage = memoryStorage({ rec: '{"ok":true}' });
  globalThis.localStorage = storage;
  const cyclic = {};
  cyclic.self = cyclic;
  assert.doesNotThrow(() => safeSetJSON('rec', cyclic));
  assert.doesNotThrow(() => safeSetJSON('rec', undefined));
  assert.equal(storage.data.get('rec'), '{"ok":true}');
  safeSetJSON('rec', { ok: false });
  assert.equal(storage.data.get('rec'), '{"ok":false}');
});
