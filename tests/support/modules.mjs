// The page's modules as a graph, read from their text alone: what each file declares at
// its top, imports and exports, and which names it uses without declaring them. A
// small scope walker over acorn's tree; enough for the page's own style of code (no
// `with`, no `eval`), not a general resolver.

import { readFileSync } from 'node:fs';
import path from 'node:path';
import * as acorn from 'acorn';

export const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// The page's scripts, in the order tools/pagefiles.txt gives them.
export function pageModules(root = ROOT) {
  const list = readFileSync(path.join(root, 'tools/pagefiles.txt'), 'utf8');
  return list.split('\n').map((l) => l.trim()).filter((l) => l.endsWith('.js'));
}

// The names a binding pattern declares.
function patternNames(p, out = []) {
  if (!p) return out;
  switch (p.type) {
    case 'Identifier': out.push(p.name); break;
    case 'ObjectPattern': for (const q of p.properties) patternNames(q.type === 'RestElement' ? q.argument : q.value, out); break;
    case 'ArrayPattern': for (const q of p.elements) patternNames(q, out); break;
    case 'AssignmentPattern': patternNames(p.left, out); break;
    case 'RestElement': patternNames(p.argument, out); break;
    default: break;
  }
  return out;
}

// Names declared directly in a function body or program: var and function declarations
// anywhere below without entering nested functions, plus the lexical ones at its top.
function hoistedNames(body, out) {
  const visit = (n, top) => {
    if (!n || typeof n.type !== 'string') return;
    if (n.type === 'FunctionDeclaration') { if (top) out.add(n.id.name); return; }
    if (n.type === 'FunctionExpression' || n.type === 'ArrowFunctionExpression' ||
        n.type === 'ClassExpression' || n.type === 'ClassDeclaration') {
      if (n.type === 'ClassDeclaration' && top) out.add(n.id.name);
      return;
    }
    if (n.type === 'VariableDeclaration' && (n.kind === 'var' || top)) {
      for (const d of n.declarations) patternNames(d.id, []).forEach((x) => out.add(x));
    }
    if (n.type === 'ImportDeclaration') {
      for (const s of n.specifiers) out.add(s.local.name);
      return;
    }
    if ((n.type === 'ExportNamedDeclaration' || n.type === 'ExportDefaultDeclaration') && n.declaration) {
      visit(n.declaration, top);
      return;
    }
    for (const k of Object.keys(n)) {
      if (k === 'type' || k === 'start' || k === 'end') continue;
      const v = n[k];
      if (Array.isArray(v)) v.forEach((c) => visit(c, false));
      else if (v && typeof v.type === 'string') visit(v, false);
    }
  };
  for (const s of body) visit(s, true);
  return out;
}

// Lexical names declared at the top of a block.
function blockNames(stmts, out) {
  for (const s of stmts) {
    if (s.type === 'VariableDeclaration' && s.kind !== 'var') {
      for (const d of s.declarations) patternNames(d.id, []).forEach((x) => out.add(x));
    } else if ((s.type === 'FunctionDeclaration' || s.type === 'ClassDeclaration') && s.id) {
      out.add(s.id.name);
    }
  }
  return out;
}

// Every name used in `ast` that no scope inside it declares, with the top-level names.
export function analyse(ast) {
  const top = hoistedNames(ast.body, new Set());
  const free = new Map(); // name -> first position
  const usedTop = new Set(); // top-level names used somewhere in the file
  const freeRefs = []; // every use of a name declared nowhere in the file
  const scopes = [top];
  const ref = (id) => {
    for (let i = scopes.length - 1; i >= 0; i--) {
      if (!scopes[i].has(id.name)) continue;
      if (i === 0) usedTop.add(id.name);
      return;
    }
    if (!free.has(id.name)) free.set(id.name, id.start);
    freeRefs.push(id);
  };

  const fn = (n) => {
    const s = new Set();
    if (n.type === 'FunctionExpression' && n.id) s.add(n.id.name);
    for (const p of n.params) patternNames(p, []).forEach((x) => s.add(x));
    if (n.body.type === 'BlockStatement') hoistedNames(n.body.body, s);
    if (n.type !== 'ArrowFunctionExpression') s.add('arguments');
    scopes.push(s);
    for (const p of n.params) pattern(p);
    if (n.body.type === 'BlockStatement') n.body.body.forEach(walk);
    else walk(n.body);
    scopes.pop();
  };
  // Inside a binding pattern only default values and computed keys are uses; inside an
  // assignment's target the names assigned to are uses too.
  const pattern = (p, assign) => {
    if (!p) return;
    if (p.type === 'Identifier') { if (assign) ref(p); }
    else if (p.type === 'AssignmentPattern') { pattern(p.left, assign); walk(p.right); }
    else if (p.type === 'ObjectPattern') {
      for (const q of p.properties) {
        if (q.type === 'RestElement') pattern(q.argument, assign);
        else { if (q.computed) walk(q.key); pattern(q.value, assign); }
      }
    } else if (p.type === 'ArrayPattern') p.elements.forEach((q) => pattern(q, assign));
    else if (p.type === 'RestElement') pattern(p.argument, assign);
    else walk(p); // a member expression as an assignment target
  };
  const block = (stmts, extra) => {
    const s = blockNames(stmts, new Set(extra || []));
    scopes.push(s);
    stmts.forEach(walk);
    scopes.pop();
  };
  const walk = (n) => {
    if (!n || typeof n.type !== 'string') return;
    switch (n.type) {
      case 'Identifier': ref(n); return;
      case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression': fn(n); return;
      case 'ClassDeclaration': case 'ClassExpression': {
        scopes.push(new Set(n.id ? [n.id.name] : []));
        walk(n.superClass);
        for (const m of n.body.body) { if (m.computed) walk(m.key); walk(m.value); }
        scopes.pop();
        return;
      }
      case 'VariableDeclarator': pattern(n.id); walk(n.init); return;
      case 'AssignmentExpression': pattern(n.left, true); walk(n.right); return;
      case 'MemberExpression': walk(n.object); if (n.computed) walk(n.property); return;
      case 'Property': if (n.computed) walk(n.key); walk(n.value); return;
      case 'LabeledStatement': walk(n.body); return;
      case 'BreakStatement': case 'ContinueStatement': case 'MetaProperty': return;
      case 'BlockStatement': block(n.body); return;
      case 'StaticBlock': block(n.body); return;
      case 'SwitchStatement': walk(n.discriminant); block(n.cases.flatMap((c) => c.consequent), []); 
        n.cases.forEach((c) => walk(c.test)); return;
      case 'CatchClause': {
        scopes.push(new Set(patternNames(n.param, [])));
        walk(n.body);
        scopes.pop();
        return;
      }
      case 'ForStatement': case 'ForInStatement': case 'ForOfStatement': {
        const head = n.init || n.left;
        const s = new Set();
        if (head && head.type === 'VariableDeclaration') head.declarations.forEach((d) => patternNames(d.id, []).forEach((x) => s.add(x)));
        scopes.push(s);
        if (n.type === 'ForStatement') { walk(n.init); walk(n.test); walk(n.update); }
        else { if (head.type === 'VariableDeclaration') walk(head); else pattern(head, true); walk(n.right); }
        walk(n.body);
        scopes.pop();
        return;
      }
      case 'ImportDeclaration': return;
      case 'ExportNamedDeclaration':
        if (n.declaration) walk(n.declaration);
        else if (!n.source) n.specifiers.forEach((s) => ref(s.local));
        return;
      default:
        for (const k of Object.keys(n)) {
          if (k === 'type' || k === 'start' || k === 'end' || k === 'loc') continue;
          const v = n[k];
          if (Array.isArray(v)) v.forEach(walk);
          else if (v && typeof v.type === 'string') walk(v);
        }
    }
  };
  ast.body.forEach(walk);
  return { top, free, usedTop, freeRefs };
}

// Imported names the module assigns to: a module changes another's state only through
// that module's functions.
function assignedNames(ast, imports) {
  const out = new Set();
  const visit = (n) => {
    if (!n || typeof n.type !== 'string') return;
    const target = n.type === 'AssignmentExpression' ? n.left : n.type === 'UpdateExpression' ? n.argument : null;
    if (target) for (const name of patternNames(target, [])) if (imports.has(name)) out.add(name);
    for (const k of Object.keys(n)) {
      const v = n[k];
      if (Array.isArray(v)) v.forEach(visit);
      else if (v && typeof v.type === 'string') visit(v);
    }
  };
  visit(ast);
  return out;
}

export function parseModule(text) {
  return acorn.parse(text, { ecmaVersion: 'latest', sourceType: 'module' });
}

// Each page file: its top-level names, imports (name -> { from, name }), exports, the
// names it uses without declaring them and the top-level names it uses itself.
export function readModules(root = ROOT) {
  const texts = new Map();
  for (const file of pageModules(root)) texts.set(file, readFileSync(path.join(root, file), 'utf8'));
  return modulesFrom(texts);
}

export function modulesFrom(texts) {
  const mods = new Map();
  for (const [file, text] of texts) {
    const ast = parseModule(text);
    const imports = new Map();
    const exports = new Set();
    for (const s of ast.body) {
      if (s.type === 'ImportDeclaration') {
        const from = path.posix.join(path.posix.dirname(file), s.source.value);
        for (const sp of s.specifiers) imports.set(sp.local.name, { from, name: sp.imported ? sp.imported.name : 'default' });
      } else if (s.type === 'ExportNamedDeclaration') {
        if (s.declaration) {
          const d = s.declaration;
          if (d.id) exports.add(d.id.name);
          else d.declarations.forEach((x) => patternNames(x.id, []).forEach((y) => exports.add(y)));
        }
        for (const sp of s.specifiers) exports.add(sp.exported.name);
      }
    }
    const { top, free, usedTop } = analyse(ast);
    mods.set(file, { file, text, ast, imports, exports, top, free, usedTop, assigned: assignedNames(ast, imports) });
  }
  return mods;
}

export const folderOf = (file) => file.split('/').slice(-2, -1)[0] || '';

// The folders in layers: a file imports from its own layer or a lower one. The
// translation sits lowest, the core on it, every subsystem's views on both.
const LAYER = { i18n: 0, core: 1 };
const layerOf = (folder) => (folder in LAYER ? LAYER[folder] : 2);

// Everything wrong with the page's modules, as sentences; empty when all holds.
// `globals`: the browser's names the page may use without importing them.
export function moduleProblems(mods, globals) {
  const out = [];
  const declaredIn = new Map();
  for (const m of mods.values()) {
    for (const n of m.top) {
      if (m.imports.has(n)) continue;
      if (declaredIn.has(n)) out.push(`${n} is declared at the top of both ${declaredIn.get(n)} and ${m.file}`);
      else declaredIn.set(n, m.file);
    }
  }
  const importedFrom = new Map(); // file -> names others import from it
  const folderEdges = new Map();
  for (const m of mods.values()) {
    for (const [local, { from, name }] of m.imports) {
      const target = mods.get(from);
      if (!target) { out.push(`${m.file} imports ${name} from ${from}, which is not a page script`); continue; }
      if (!target.exports.has(name)) out.push(`${m.file} imports ${name} from ${from}, which does not export it`);
      if (!importedFrom.has(from)) importedFrom.set(from, new Set());
      importedFrom.get(from).add(name);
      const a = folderOf(m.file), b = folderOf(from);
      if (a !== b) {
        if (!folderEdges.has(a)) folderEdges.set(a, new Map());
        if (!folderEdges.get(a).has(b)) folderEdges.get(a).set(b, `${m.file} imports ${name} from ${from}`);
        if (layerOf(b) > layerOf(a)) out.push(`${m.file} (${a}) imports ${name} from ${from}: ${b} sits above ${a}`);
      }
      if (!m.usedTop.has(local)) out.push(`${m.file} imports ${local} and never uses it`);
    }
    for (const n of m.free.keys()) if (!globals.has(n)) out.push(`${m.file} uses ${n} without declaring or importing it`);
    for (const n of m.assigned) out.push(`${m.file} assigns to ${n}, which it imports: only ${m.imports.get(n).from} changes it`);
  }
  for (const m of mods.values()) {
    for (const n of m.top) {
      if (m.imports.has(n)) continue;
      const others = importedFrom.get(m.file);
      if (m.exports.has(n) && !(others && others.has(n))) {
        out.push(m.usedTop.has(n) ? `${m.file} exports ${n}, which no other file imports`
          : `${n} in ${m.file} is used nowhere`);
      } else if (!m.exports.has(n) && !m.usedTop.has(n)) out.push(`${n} in ${m.file} is used nowhere`);
    }
  }
  // A cycle between folders: a folder met again while still on the walk's path.
  const state = new Map();
  const walkPath = [];
  const visit = (f) => {
    state.set(f, 1);
    walkPath.push(f);
    for (const [g, why] of folderEdges.get(f) || []) {
      if (state.get(g) === 1) out.push(`the folders import in a cycle: ${walkPath.slice(walkPath.indexOf(g)).join(' -> ')} -> ${g} (${why})`);
      else if (!state.get(g)) visit(g);
    }
    walkPath.pop();
    state.set(f, 2);
  };
  for (const f of folderEdges.keys()) if (!state.get(f)) visit(f);
  return out;
}
