      * The SORT verb of GnuCOBOL over the benchmark's FIX file: 100-byte
      * records, ascending on the 10-byte binary key in bytes 1-10.
      * Files come from the environment: DD_INFILE, DD_OUTFILE.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. SORTFIX.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT IN-FILE ASSIGN TO "INFILE" ORGANIZATION SEQUENTIAL.
           SELECT OUT-FILE ASSIGN TO "OUTFILE" ORGANIZATION SEQUENTIAL.
           SELECT WORK-FILE ASSIGN TO "WORKFILE".
       DATA DIVISION.
       FILE SECTION.
       FD IN-FILE.
       01 IN-REC PIC X(100).
       FD OUT-FILE.
       01 OUT-REC PIC X(100).
       SD WORK-FILE.
       01 WORK-REC.
          05 WORK-KEY PIC X(10).
          05 FILLER PIC X(90).
       PROCEDURE DIVISION.
           SORT WORK-FILE ON ASCENDING KEY WORK-KEY
               USING IN-FILE GIVING OUT-FILE.
           STOP RUN.
