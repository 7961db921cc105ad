// The page's modules, read from their text: each file says what it imports and exports,
// the folders import one way (i18n, then core, then the subsystems' views, never back),
// and nothing is declared that nothing uses. pagepack joins the modules into one scope,
// so these checks are what keeps the joined page the modules it claims to be.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readModules, modulesFrom, moduleProblems } from './support/modules.mjs';

// The browser's own names the page uses. A new one is added here on purpose.
const BROWSER = new Set([
  'Array', 'Blob', 'Boolean', 'CSS', 'Date', 'Error', 'Event', 'Infinity', 'Int32Array', 'Intl',
  'JSON', 'Map', 'Math', 'MutationObserver', 'NaN', 'NodeFilter', 'Number', 'Object', 'Promise',
  'Set', 'String', 'Symbol', 'TextDecoder', 'URL', 'XMLHttpRequest', 'clearTimeout', 'console',
  'document', 'encodeURIComponent', 'fetch', 'localStorage', 'location', 'navigator', 'parseInt',
  'performance', 'setInterval', 'setTimeout', 'undefined', 'window',
]);

test('the page modules import one way and declare nothing unused', () => {
  const mods = readModules();
  assert.ok(mods.size > 30, `only ${mods.size} page scripts found`);
  assert.deepEqual(moduleProblems(mods, BROWSER), []);
});

// Each fault on a small page of its own, so the check above is known to see it.
const FAULTS = [
  {
    name: 'a cycle between folders',
    files: {
      'page/core/a.js': "import { v } from '../sell/b.js';\nexport function a() { return v(); }\n",
      'page/sell/b.js': "import { a } from '../core/a.js';\nexport function v() { return a(); }\n",
    },
    want: [
      'page/core/a.js (core) imports v from page/sell/b.js: sell sits above core',
      'the folders import in a cycle: core -> sell -> core (page/sell/b.js imports a from page/core/a.js)',
    ],
  },
  {
    name: 'files of one folder may import each other',
    files: {
      'page/sell/a.js': "import { b } from './b.js';\nexport function a() { return b(); }\n",
      'page/sell/b.js': "import { a } from './a.js';\nexport function b() { return a(); }\n",
    },
    want: [],
  },
  {
    name: 'the translation imports the core',
    files: {
      'page/core/db.js': "export let DB = null;\n",
      'page/i18n/lang.js': "import { DB } from '../core/db.js';\nexport const L = () => DB;\n",
      'page/sell/v.js': "import { L } from '../i18n/lang.js';\nL();\n",
    },
    want: ['page/i18n/lang.js (i18n) imports DB from page/core/db.js: core sits above i18n'],
  },
  {
    name: 'names used nowhere',
    files: {
      'page/core/a.js': "export function used() {}\nexport function lonely() {}\nfunction dead() {}\n"
        + "const ALSO = 1;\nexport function self() { return ALSO; }\nself();\n",
      'page/sell/v.js': "import { used } from '../core/a.js';\nused();\n",
    },
    want: [
      'lonely in page/core/a.js is used nowhere',
      'dead in page/core/a.js is used nowhere',
      'page/core/a.js exports self, which no other file imports',
    ],
  },
  {
    name: 'a name neither declared nor imported, and an import not used',
    files: {
      'page/core/a.js': "export function a() {}\nexport function b() {}\n",
      'page/sell/v.js': "import { a, b } from '../core/a.js';\na(DB, document);\n",
    },
    want: ['page/sell/v.js imports b and never uses it', 'page/sell/v.js uses DB without declaring or importing it'],
  },
  {
    name: "another module's state assigned",
    files: {
      'page/core/db.js': "export let DB = null;\nexport function setRecord(r) { DB = r; }\n",
      'page/sell/v.js': "import { DB, setRecord } from '../core/db.js';\nDB = {};\nsetRecord(DB);\n",
    },
    want: ['page/sell/v.js assigns to DB, which it imports: only page/core/db.js changes it'],
  },
  {
    name: 'a name declared twice and an import of what is not exported',
    files: {
      'page/core/a.js': "export function a() {}\nfunction twice() {}\ntwice();\n",
      'page/sell/v.js': "import { a, z } from '../core/a.js';\nfunction twice() {}\ntwice(a, z);\n",
    },
    want: [
      'twice is declared at the top of both page/core/a.js and page/sell/v.js',
      'page/sell/v.js imports z from page/core/a.js, which does not export it',
    ],
  },
  {
    name: 'names local to a function are not the top-level ones',
    files: {
      'page/core/a.js': 'export function a(DB) { const n = DB; try { n(); } catch (e) { return e; } '
        + 'for (const k of []) k(); return ({ x: n }).x; }\n',
      'page/sell/v.js': "import { a } from '../core/a.js';\na(1);\n",
    },
    want: [],
  },
];

test('the module check finds each kind of fault', () => {
  for (const f of FAULTS) {
    const got = moduleProblems(modulesFrom(new Map(Object.entries(f.files))), BROWSER);
    assert.deepEqual(got.sort(), f.want.slice().sort(), f.name);
  }
});
