// The offline database: downloaded track records, download jobs and the stored
// audio files, in the web view's IndexedDB. It is opened once per page, on
// first use; every operation is one transaction and rejects with the
// database's own error (a full quota among them), so callers can say why.
import { state } from '../state.js';
import { OFFLINE_DB_NAME } from '../config.js';

export const OFFLINE_DB_VERSION = 2;

/** @type {[string, IDBObjectStoreParameters, string[]][]} */
const STORES = [
  ['tracks', { keyPath: 'videoId' }, []],
  ['queue', { keyPath: 'id', autoIncrement: true }, ['status', 'videoId']],
  ['files', { keyPath: 'filename' }, []],
  ['settings', { keyPath: 'key' }, []],
];

// A record a version-1 database left behind in `tracks`.
const MIGRATION_MARKER = '_migration_v2';

function upgrade(db, transaction, oldVersion) {
  for (const [name, options, indexes] of STORES) {
    if (db.objectStoreNames.contains(name)) continue;
    const store = db.createObjectStore(name, options);
    for (const index of indexes) store.createIndex(index, index, { unique: false });
  }
  if (oldVersion === 1) transaction.objectStore('tracks').delete(MIGRATION_MARKER);
}

let opening = null; // the one open in flight, so that early callers share it

export function openOfflineDB() {
  if (state.offlineDB) return Promise.resolve(state.offlineDB);
  if (opening) return opening;
  opening = new Promise((resolve, reject) => {
    let request;
    try {
      request = globalThis.indexedDB.open(OFFLINE_DB_NAME, OFFLINE_DB_VERSION);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = (event) =>
      upgrade(request.result, request.transaction, event.oldVersion);
    request.onsuccess = () => {
      const db = request.result;
      // Another page opening a newer version must not wait on this one forever.
      db.onversionchange = () => {
        db.close();
        if (state.offlineDB === db) state.offlineDB = null;
      };
      state.offlineDB = db;
      resolve(db);
    };
    request.onerror = () => reject(request.error);
    // A page still holding an older version is told to close (onversionchange); the open waits for it.
  }).finally(() => {
    opening = null;
  });
  return opening;
}

// Runs `work(stores)` in one transaction over `names`; resolves with what work
// returned once the transaction is done (a write is on disk then).
export async function inTransaction(names, mode, work) {
  const db = await openOfflineDB();
  return new Promise((resolve, reject) => {
    let transaction;
    let result;
    try {
      transaction = db.transaction(names, mode);
      const stores = Object.fromEntries(names.map((name) => [name, transaction.objectStore(name)]));
      result = work(stores, transaction);
    } catch (error) {
      transaction?.abort?.();
      reject(error);
      return;
    }
    transaction.oncomplete = () => resolve(result);
    // A failed request's error reaches the transaction before the transaction's own error is set (the
    // abort that sets it comes after): WebKit refuses a write over the quota this way, on the request.
    transaction.onerror = (event) =>
      reject(
        event?.target?.error ??
          transaction.error ??
          new Error('the offline database refused the write'),
      );
    transaction.onabort = () =>
      reject(transaction.error ?? new Error('the offline database transaction was aborted'));
  });
}

// One read: resolves as soon as its request succeeds.
async function read(storeName, makeRequest) {
  const db = await openOfflineDB();
  return new Promise((resolve, reject) => {
    let request;
    try {
      request = makeRequest(db.transaction(storeName, 'readonly').objectStore(storeName));
    } catch (error) {
      reject(error);
      return;
    }
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

// Resolves with the record's key (the generated id of a new job).
export function dbPut(storeName, record) {
  let request;
  return inTransaction([storeName], 'readwrite', (stores) => {
    request = stores[storeName].put(record);
  }).then(() => request.result);
}

export function dbDelete(storeName, key) {
  return inTransaction([storeName], 'readwrite', (stores) => {
    stores[storeName].delete(key);
  });
}

export function dbGet(storeName, key) {
  return read(storeName, (store) => store.get(key));
}

export function dbGetAll(storeName) {
  return read(storeName, (store) => store.getAll());
}

export function dbGetAllByIndex(storeName, indexName, value) {
  return read(storeName, (store) => store.index(indexName).getAll(value));
}
