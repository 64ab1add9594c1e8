// Fails when a lambda is written inside a co_await expression. GCC 12 destroys
// the captures of such a lambda twice, which frees strings and pointers that are
// still in use. Captureless lambdas are harmless and pass; the fix is to name the
// lambda (or the std::function) before the co_await.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = process.argv[2] ?? '.';
const folders = ['src', 'tools', 'tests', 'bench'];
const problems = [];

function* sources(dir) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) yield* sources(path);
    else if (/\.(cpp|h)$/.test(name)) yield path;
  }
}

// The expression after co_await, up to its ';' or the bracket that closes around it.
function awaitedExpression(text, start) {
  let depth = 0;
  for (let i = start; i < text.length; ++i) {
    const c = text[i];
    if ('([{'.includes(c)) ++depth;
    else if (')]}'.includes(c) && --depth < 0) return text.slice(start, i);
    else if (c === ';' && depth === 0) return text.slice(start, i);
  }
  return text.slice(start);
}

for (const folder of folders) {
  let files;
  try { files = [...sources(join(root, folder))]; } catch { continue; }
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(/\bco_await\b/g)) {
      const expr = awaitedExpression(text, m.index + m[0].length);
      for (const lambda of expr.matchAll(/\[([^\[\]]*)\]\s*(?:\(|\{|mutable)/g)) {
        if (lambda[1].trim() === '') continue;
        const line = text.slice(0, m.index).split('\n').length;
        problems.push(`${relative(root, file)}:${line}: lambda [${lambda[1].trim()}] inside co_await; name it first`);
      }
    }
  }
}

for (const p of problems) console.error(p);
process.exit(problems.length ? 1 : 0);
