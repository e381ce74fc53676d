-- The schema the catalog tests read: two databases with tables, a view,
-- keys of one and two columns, unique and plain indexes, foreign keys with
-- every rule InnoDB keeps, a table without keys, and names with awkward
-- characters.
SET FOREIGN_KEY_CHECKS=0;
DROP DATABASE IF EXISTS `kor cat-2`;
DROP DATABASE IF EXISTS kor_cat1;
DROP DATABASE IF EXISTS kor_catxx;
CREATE DATABASE kor_cat1 CHARACTER SET utf8mb4;
CREATE DATABASE `kor cat-2` CHARACTER SET utf8mb4;
CREATE DATABASE kor_catxx CHARACTER SET utf8mb4;
USE kor_cat1;
CREATE TABLE parent (
  id INT NOT NULL PRIMARY KEY,
  code VARCHAR(10) NOT NULL,
  name VARCHAR(30) NOT NULL DEFAULT 'none' COMMENT 'display name',
  price DECIMAL(10,2),
  note TEXT,
  UNIQUE KEY uq_code (code),
  KEY idx_name (name DESC)
) ENGINE=InnoDB;
CREATE TABLE pk2 (
  a INT NOT NULL,
  b VARCHAR(5) NOT NULL,
  c DATE,
  t TIME,
  PRIMARY KEY (b, a)
) ENGINE=InnoDB;
CREATE TABLE child (
  id INT NOT NULL PRIMARY KEY,
  pid INT,
  pa INT,
  pb VARCHAR(5),
  ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  big BIGINT UNSIGNED,
  CONSTRAINT fk_parent FOREIGN KEY (pid) REFERENCES parent (id) ON DELETE CASCADE ON UPDATE SET NULL,
  CONSTRAINT fk_pk2 FOREIGN KEY (pb, pa) REFERENCES pk2 (b, a) ON DELETE RESTRICT ON UPDATE NO ACTION
) ENGINE=InnoDB;
CREATE TABLE child2 (
  id INT NOT NULL PRIMARY KEY,
  pid INT,
  CONSTRAINT fk_child2 FOREIGN KEY (pid) REFERENCES parent (id) ON DELETE SET NULL ON UPDATE CASCADE
) ENGINE=InnoDB;
CREATE TABLE nokeys (x INT, y CHAR(3), d DOUBLE, f FLOAT, bl BLOB, e ENUM('a','b')) ENGINE=InnoDB;
CREATE TABLE a_b (id INT) ENGINE=InnoDB;
CREATE TABLE axb (id INT) ENGINE=InnoDB;
CREATE TABLE `it's` (`col'q` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE `back``tick` (`c``1` INT, UNIQUE KEY `u``k` (`c``1`)) ENGINE=InnoDB;
CREATE TABLE `da-sh sp ace` (`a b` INT) ENGINE=InnoDB;
CREATE TABLE `pct%` (`p%` INT) ENGINE=InnoDB;
CREATE TABLE `ünï` (`çol` VARCHAR(4)) ENGINE=InnoDB;
CREATE TABLE `back\slash` (`x\y` INT) ENGINE=InnoDB;
-- A name with a backslash before an underscore: found by its own name,
-- never by a_b's.
CREATE TABLE `a\_b` (k INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
-- Row versions: only columns the server sets on every change of the row.
CREATE TABLE rowver (
  id INT NOT NULL PRIMARY KEY,
  plain_ts TIMESTAMP NULL DEFAULT NULL,
  created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,
  changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  changed_dt DATETIME(3) DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP(3)
) ENGINE=InnoDB;
-- A column of each type p_like has a parameter of, under the same name.
CREATE TABLE t_like (i INT, ti TINYINT, bu BIGINT UNSIGNED, de DECIMAL(10,2), db DOUBLE, d DATE,
  t TIME, dt DATETIME, ts TIMESTAMP NULL, c CHAR(3), vc VARCHAR(20), b1 BIT(1), b9 BIT(9))
  ENGINE=InnoDB;
CREATE VIEW v_parent AS SELECT id, name FROM parent;
DELIMITER //
CREATE PROCEDURE p_out(IN a INT, OUT b DECIMAL(10,2), INOUT c VARCHAR(20))
  COMMENT 'three kinds'
BEGIN
  SET b = a * 1.5;
  SET c = CONCAT(c, '!');
END//
CREATE PROCEDURE pXout(x INT) BEGIN SELECT x; END//
CREATE FUNCTION f_add(a INT, b INT) RETURNS INT DETERMINISTIC RETURN a + b//
CREATE FUNCTION `f'q`(`d t` DATE) RETURNS VARCHAR(30) CHARSET utf8mb4 DETERMINISTIC
  RETURN CONCAT('d', `d t`)//
CREATE PROCEDURE p_types(IN t1 TINYINT, IN t2 BIGINT UNSIGNED, IN t3 DOUBLE, IN t4 DATETIME,
  IN t5 TIME, IN t6 TEXT, IN t7 CHAR(3), OUT t8 TIMESTAMP) BEGIN SET t8 = '2001-02-03 04:05:06'; END//
CREATE PROCEDURE p_like(IN i INT, IN ti TINYINT, OUT bu BIGINT UNSIGNED, INOUT de DECIMAL(10,2),
  IN db DOUBLE, IN d DATE, IN t TIME, IN dt DATETIME, IN ts TIMESTAMP, IN c CHAR(3),
  OUT vc VARCHAR(20), IN b1 BIT(1), IN b9 BIT(9)) BEGIN SET vc = 'x'; END//
CREATE PROCEDURE p_two(IN n INT, OUT total INT)
BEGIN
  SELECT n AS first;
  SELECT n + 1 AS second, 'x' AS third;
  SET total = n * 10;
END//
DELIMITER ;
USE `kor cat-2`;
CREATE TABLE other (
  id INT NOT NULL PRIMARY KEY,
  pid INT,
  CONSTRAINT `fk other` FOREIGN KEY (pid) REFERENCES kor_cat1.parent (id)
) ENGINE=InnoDB;
CREATE VIEW `v'2` AS SELECT id FROM other;
DELIMITER //
CREATE PROCEDURE `p-2`(OUT o INT) BEGIN SET o = 2; END//
DELIMITER ;
USE kor_catxx;
CREATE TABLE only_here (id INT) ENGINE=InnoDB;
SET FOREIGN_KEY_CHECKS=1;
