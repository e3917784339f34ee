// summary table
