// Reads a JSON array of formulas on standard input and prints, one line per
// formula, "ok" when KaTeX renders it or "error <message>" when it refuses it.
const katex = require('katex');
let input = '';
process.stdin.on('data', (d) => { input += d; });
process.stdin.on('end', () => {
  for (const formula of JSON.parse(input)) {
    try {
      katex.renderToString(formula, { throwOnError: true, strict: 'ignore' });
      console.log('ok');
    } catch (e) {
      console.log('error ' + String(e.message).replace(/\n/g, ' '));
    }
  }
});
