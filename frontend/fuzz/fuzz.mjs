// A small coverage-guided fuzzer for the page's pure modules, in the manner of libFuzzer (whose
// Node.js binding cannot load on this system's C library). V8's own block coverage is the feedback:
// an input is kept when it reaches a block of the page's code, or a block a new number of times (in
// powers of two), that no kept input reached. Mutations are libFuzzer's usual ones plus a dictionary
// the target exports. A worker runs the target; the main thread is its watchdog, so an input that
// hangs is caught and saved like one that throws.
//
// Usage: node fuzz/fuzz.mjs TARGET.fuzz.mjs --seconds N --corpus DIR [--seeds DIR] [--findings DIR]
//        [--max-len BYTES] [--timeout-ms MS]
// Exit status: 0 when nothing was found, 1 when an input failed (left in the findings folder), 2 on a
// usage error.
import { createHash } from 'node:crypto';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { Session } from 'node:inspector';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { isMainThread, parentPort, Worker, workerData } from 'node:worker_threads';

const DEFAULTS = { seconds: 20, maxLen: 65536, timeoutMs: 10000 };

function parseArguments(argv) {
  const options = { ...DEFAULTS, target: '', corpus: '', seeds: '', findings: '' };
  const names = {
    '--seconds': 'seconds',
    '--corpus': 'corpus',
    '--seeds': 'seeds',
    '--findings': 'findings',
    '--max-len': 'maxLen',
    '--timeout-ms': 'timeoutMs',
  };
  for (let index = 0; index < argv.length; index += 1) {
    const argument = argv[index];
    const name = names[argument];
    if (name) {
      const value = argv[(index += 1)];
      if (value === undefined) throw new Error(`${argument} needs a value`);
      options[name] = typeof DEFAULTS[name] === 'number' ? Number(value) : value;
      if (typeof DEFAULTS[name] === 'number' && !(options[name] > 0))
        throw new Error(`${argument} needs a positive number, not "${value}"`);
    } else if (!argument.startsWith('--') && !options.target) {
      options.target = argument;
    } else {
      throw new Error(`unknown argument "${argument}"`);
    }
  }
  if (!options.target || !options.corpus) throw new Error('a target and --corpus DIR are needed');
  options.findings ||= join(options.corpus, '..', 'findings');
  return options;
}

// ---- the worker: runs inputs and measures what they reach ----

function countBucket(count) {
  if (count < 4) return count;
  return 2 + Math.floor(Math.log2(count));
}

function coverageFeatures(coverage, scriptFilter) {
  const features = [];
  for (const script of coverage.result) {
    if (!script.url.includes(scriptFilter)) continue;
    for (const fn of script.functions) {
      for (const range of fn.ranges) {
        if (range.count > 0)
          features.push(`${script.url}:${range.startOffset}:${countBucket(range.count)}`);
      }
    }
  }
  return features;
}

function readInputs(folder, maxLen) {
  if (!folder) return [];
  mkdirSync(folder, { recursive: true });
  return readdirSync(folder)
    .sort()
    .map((name) => new Uint8Array(readFileSync(join(folder, name))).slice(0, maxLen));
}

function randomInt(limit) {
  return Math.floor(Math.random() * limit);
}

function mutate(input, corpus, dictionary, maxLen) {
  let bytes = Array.from(input);
  const rounds = 1 + randomInt(4);
  for (let round = 0; round < rounds; round += 1) {
    const at = randomInt(bytes.length + 1);
    switch (randomInt(bytes.length === 0 ? 2 : 9)) {
      case 0: {
        const word = dictionary[randomInt(dictionary.length)] ?? [randomInt(256)];
        bytes.splice(at, 0, ...word);
        break;
      }
      case 1:
        bytes.splice(at, 0, ...Array.from({ length: 1 + randomInt(8) }, () => randomInt(256)));
        break;
      case 2:
        bytes[Math.min(at, bytes.length - 1)] ^= 1 << randomInt(8);
        break;
      case 3:
        bytes[Math.min(at, bytes.length - 1)] = randomInt(256);
        break;
      case 4:
        bytes.splice(at, 1 + randomInt(Math.min(16, bytes.length)));
        break;
      case 5: {
        // A piece repeated: long lines, deep nesting and many entries are where slow paths hide.
        const length = 1 + randomInt(Math.min(64, bytes.length));
        const piece = bytes.slice(at, at + length);
        const times = 1 + randomInt(randomInt(4) === 0 ? 2000 : 8);
        for (let i = 0; i < times && bytes.length < maxLen; i += 1) bytes.splice(at, 0, ...piece);
        break;
      }
      case 6: {
        const other = corpus[randomInt(corpus.length)];
        const from = randomInt(other.length + 1);
        bytes = bytes.slice(0, at).concat(Array.from(other.subarray(from)));
        break;
      }
      case 7: {
        const word = dictionary[randomInt(dictionary.length)];
        if (word) bytes.splice(Math.min(at, bytes.length), word.length, ...word);
        break;
      }
      default:
        bytes[0] = randomInt(256);
    }
  }
  return Uint8Array.from(bytes.slice(0, maxLen));
}

async function runWorker() {
  const { options, current } = workerData;
  const target = await import(pathToFileURL(resolve(options.target)).href);
  if (typeof target.fuzz !== 'function') throw new Error(`${options.target} exports no fuzz()`);
  const dictionary = (target.dictionary ?? []).map((word) =>
    Array.from(Buffer.from(word, 'latin1')),
  );
  const scriptFilter = target.coveredPath ?? '/public/scripts/';
  const shared = { length: new Int32Array(current, 0, 2), bytes: new Uint8Array(current, 8) };

  const session = new Session();
  session.connect();
  const post = (method, parameters) => {
    let answer;
    let failure;
    session.post(method, parameters, (error, result) => {
      failure = error;
      answer = result;
    });
    if (failure) throw failure;
    return answer;
  };
  post('Profiler.enable');
  post('Profiler.startPreciseCoverage', { callCount: true, detailed: true });
  // Every take resets the counters, so each run's take also starts the next run afresh: this first one
  // drops what loading the target counted.
  post('Profiler.takePreciseCoverage');

  const seen = new Set();
  const seenInBatches = new Set();
  const corpus = [];
  let executions = 0;
  // Runs inputs; null when one threw (it is reported, and the run ends). Returns what they reached.
  const runAll = (inputs) => {
    for (const input of inputs) {
      shared.bytes.set(input);
      Atomics.store(shared.length, 0, input.length);
      Atomics.add(shared.length, 1, 1);
      try {
        target.fuzz(Buffer.from(input.buffer, input.byteOffset, input.length));
      } catch (error) {
        parentPort.postMessage({ kind: 'failed', input, error: String(error?.stack ?? error) });
        return null;
      }
      executions += 1;
    }
    return coverageFeatures(post('Profiler.takePreciseCoverage'), scriptFilter);
  };
  // Keeps each input that reaches something new.
  const keepNew = (inputs, save) => {
    for (const input of inputs) {
      const features = runAll([input]);
      if (features === null) return false;
      let fresh = false;
      for (const feature of features) {
        if (seen.has(feature)) continue;
        seen.add(feature);
        fresh = true;
      }
      if (!fresh) continue;
      corpus.push(input);
      if (save)
        writeFileSync(join(options.corpus, createHash('sha1').update(input).digest('hex')), input);
    }
    return true;
  };

  const starting = [
    ...readInputs(options.seeds, options.maxLen),
    ...readInputs(options.corpus, options.maxLen),
  ];
  if (starting.length === 0) starting.push(new Uint8Array(0));
  if (!keepNew(starting, false)) return;
  if (corpus.length === 0) corpus.push(starting[0]);
  const kept = corpus.length;
  const began = Date.now();
  const deadline = began + options.seconds * 1000;
  // Taking coverage costs more than most runs, so inputs run in batches; a batch that reaches
  // something new runs again one input at a time to find which did.
  const batchSize = 16;
  while (Date.now() < deadline) {
    const batch = Array.from({ length: batchSize }, () =>
      mutate(corpus[randomInt(corpus.length)], corpus, dictionary, options.maxLen),
    );
    const features = runAll(batch);
    if (features === null) return;
    const unseen = features.filter((feature) => !seen.has(feature) && !seenInBatches.has(feature));
    if (unseen.length === 0) continue;
    for (const feature of unseen) seenInBatches.add(feature);
    if (!keepNew(batch, true)) return;
  }
  const added = corpus.length - kept;
  const seconds = (Date.now() - began) / 1000;
  parentPort.postMessage({
    kind: 'done',
    executions,
    perSecond: Math.round(executions / seconds),
    features: seen.size,
    corpus: corpus.length,
    added,
  });
}

// ---- the main thread: starts the worker and watches it ----

function saveFinding(options, kind, input, text) {
  mkdirSync(options.findings, { recursive: true });
  const path = join(options.findings, `${kind}-${createHash('sha1').update(input).digest('hex')}`);
  writeFileSync(path, input);
  console.error(`fuzz: ${kind}: ${text}\nfuzz: the input is in ${path}`);
}

function runMain() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    console.error(`fuzz: ${error.message}`);
    process.exit(2);
  }
  mkdirSync(options.corpus, { recursive: true });
  const current = new SharedArrayBuffer(8 + options.maxLen);
  const shared = { length: new Int32Array(current, 0, 2), bytes: new Uint8Array(current, 8) };
  const worker = new Worker(new URL(import.meta.url), { workerData: { options, current } });
  let finished = false;
  let lastCount = -1;
  let stillSince = Date.now();
  const watchdog = setInterval(() => {
    const count = Atomics.load(shared.length, 1);
    if (count !== lastCount) {
      lastCount = count;
      stillSince = Date.now();
      return;
    }
    if (Date.now() - stillSince < options.timeoutMs) return;
    const input = shared.bytes.slice(0, Atomics.load(shared.length, 0));
    saveFinding(options, 'timeout', input, `one input ran for over ${options.timeoutMs} ms`);
    finished = true;
    clearInterval(watchdog);
    worker.terminate().then(() => process.exit(1));
  }, 250);
  worker.on('message', (message) => {
    finished = true;
    clearInterval(watchdog);
    if (message.kind === 'failed') {
      saveFinding(options, 'crash', message.input, message.error);
      process.exitCode = 1;
    } else {
      console.log(
        `fuzz: ${message.executions} executions (${message.perSecond}/s), ` +
          `${message.features} coverage features, corpus ${message.corpus} (${message.added} new)`,
      );
    }
    worker.terminate();
  });
  worker.on('error', (error) => {
    clearInterval(watchdog);
    console.error(`fuzz: the target could not run: ${error?.stack ?? error}`);
    process.exit(2);
  });
  worker.on('exit', () => {
    clearInterval(watchdog);
    if (!finished) {
      console.error('fuzz: the worker ended without a result');
      process.exitCode = 2;
    }
  });
}

if (isMainThread) runMain();
else await runWorker();
