-- The remembered sign-in of older installations (`one` the user name, `two` the password). The
-- sign-in screen moves a pair found here to the secure store and empties the table; nothing
-- writes to it any more.
CREATE TABLE kavro (
    one TEXT,
    two TEXT
);
