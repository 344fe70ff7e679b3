// A peer for records, never a part of the program: a column-store
// database's CSV reader (DuckDB, from npm's @duckdb/node-api) reading a CSV
// file with a header, on THREADS threads (1 where not given), and counting
// the questions whose naive cross products in doubles are equal.
// Usage: node duckdb_peer.mjs FILE [THREADS].  Prints the count.
import { DuckDBInstance } from "@duckdb/node-api";

const file = process.argv[2];
const threads = process.argv[3] ?? "1";
const instance = await DuckDBInstance.create(":memory:", { threads });
const connection = await instance.connect();
const reader = await connection.runAndReadAll(
  `SELECT count(*) FILTER (WHERE (column02 - column00) * (column07 - column05) = ` +
    `(column03 - column01) * (column06 - column04)) FROM read_csv('${file.replaceAll("'", "''")}', ` +
    `header = true, columns = {` +
    Array.from({ length: 8 }, (_, i) => `'column0${i}': 'DOUBLE'`).join(", ") +
    `})`,
);
console.log(String(reader.getRows()[0][0]));
