// DuckDB as a peer of the CSV case of bench/run.sh: sorts a comma-separated file by one
// column, in memory on all cores, and writes the lines back as they were read.
// Usage: node duckdb_sort.cjs <npm folder> <input> <output> <column from 1> n|t [temp dir]
//   n orders the column as a number (TRY_CAST to DOUBLE), t as text (bytes).
// The folder is where bench/run.sh installed @duckdb/node-api; the package is no part of
// the project. Every column is read as text, so the output holds the input's bytes.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

async function main() {
    const [dir, input, output, column, kind, temp] = process.argv.slice(2);
    const col = Number(column);
    if (!dir || !input || !output || !(col >= 1) || (kind !== 'n' && kind !== 't')) {
        process.stderr.write('usage: node duckdb_sort.cjs <npm folder> <input> <output> <column> n|t [temp dir]\n');
        process.exit(2);
    }
    const { DuckDBInstance } = require(path.join(dir, 'node_modules', '@duckdb', 'node-api'));

    // The number of columns, from the first line.
    const fd = fs.openSync(input, 'r');
    const head = Buffer.alloc(65536);
    const got = fs.readSync(fd, head, 0, head.length, 0);
    fs.closeSync(fd);
    const end = head.subarray(0, got).indexOf(10);
    const first = head.subarray(0, end < 0 ? got : end).toString('latin1');
    const count = first.split(',').length;
    if (col > count) {
        process.stderr.write(`column ${col} past the ${count} columns of the first line\n`);
        process.exit(2);
    }

    const q = (s) => `'${s.replace(/'/g, "''")}'`;
    const names = Array.from({ length: count }, (_, i) => `c${i + 1}`);
    const columns = names.map((n) => `'${n}': 'VARCHAR'`).join(', ');
    const key = kind === 'n' ? `TRY_CAST(c${col} AS DOUBLE)` : `c${col}`;
    const sql =
        `COPY (SELECT * FROM read_csv(${q(input)}, delim = ',', header = false, quote = '', escape = '', ` +
        `auto_detect = false, columns = {${columns}}) ORDER BY ${key}) ` +
        `TO ${q(output)} (FORMAT csv, DELIMITER ',', HEADER false, QUOTE '')`;

    const options = { threads: String(os.availableParallelism()) };
    if (temp) options.temp_directory = temp;
    const instance = await DuckDBInstance.create(':memory:', options);
    const connection = await instance.connect();
    await connection.run(sql);
    connection.closeSync();
    instance.closeSync();
}

main().catch((e) => {
    process.stderr.write(`${e.message}\n`);
    process.exit(1);
});
